// The files that --fix replaces and --diff reads: opened and refused as a
// careful editor does, read by offset in blocks, and replaced only when they
// are still the files that were read, keeping what they carry. Faults are
// values for the checker's main to report.
//
// What --fix guarantees, whoever else may write the directories on the way:
// the file is opened once, each symbolic link on the way followed by
// descriptor from the directory that holds it, and that directory is then
// held open. Bytes are written only into a file made here, or with
// --in-place into the very file that was read, through its descriptor, never
// by name. A name changes only in that held directory: the new file is
// linked in there and renamed over the file's name once that name still
// leads to the file read. What remains: a user who may write that directory
// can, between that last check and the rename, put another entry under the
// name, which the rename then replaces with the fixed file; rename never
// follows a link, so no file elsewhere is touched, and that user could have
// removed the entry as well. Written in place, the file is held with a write
// lease where the system grants one (the user owns it, or is root): from
// before it is read again to be edited until the bytes are synced no other
// program can open it (an open waits for the system's lease-break-time at
// most, 45 s by default, after which a longer write is no longer held), and
// one that has it open already makes --in-place refuse. Without a lease the
// checks are made just before the first write, the file is cut or grown to
// its new length at once so that lines appended meanwhile land after the new
// bytes, and what remains is a program appending between that check and
// that one call, or one writing elsewhere than at the end meanwhile.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "check/edits/text_edit.h"

namespace talkmill {

// What stops a file from being read or replaced.
enum class FileFault : uint8_t {
    NONE,
    OPEN,        // it cannot be opened (error)
    READ,        // reading it failed (error)
    DIRECTORY,   // --fix: a directory
    FIFO,        // --fix: a FIFO or socket, which a new file would replace
    DEVICE,      // a device, whose bytes may never end
    HARD_LINKS,  // --fix: other names share the file (links), unless written in place
    READ_ONLY,   // --fix: its mode or permissions forbid writing it
    OWNER,       // --fix: a new file could not keep its owner or group (error)
    MODE,        // --fix: a new file could not keep its mode bits
    ATTRIBUTES,  // --fix: its ACL or extended attributes could not be copied (error)
    CHANGED,     // --fix: it changed after it was read
    WRITE,       // writing the new bytes failed (error)
    IN_USE,      // --fix --in-place: another program has it open, and could write meanwhile
    NO_ROOM,     // --fix --in-place: room for the longer file cannot be set aside first
};

struct FileError {
    FileFault fault = FileFault::NONE;
    int error = 0;      // the errno value, where one applies
    nlink_t links = 0;  // for HARD_LINKS: how many names the file has
};

// How a file is opened.
enum class OpenFor : uint8_t {
    READING,    // --diff: any file; a pipe or FIFO is first copied to a temporary file
    REPLACING,  // --fix: a regular file, replaced by a new one renamed over it
    IN_PLACE,   // --fix --in-place: a regular file, rewritten in place
};

// A file opened to be read by offset: fd from start, as it stood when opened.
struct OpenedFile {
    FileError fault;
    int fd = -1;
    bool owned = false;  // fd is closed by close_file
    OpenFor mode = OpenFor::READING;
    uint64_t start = 0;
    struct stat status {};  // of the file as opened (before a copy of a pipe)
    // --fix: the directory holding the file's name (where a symbolic link
    // leads, for a link), held open, and that name.
    int directory = -1;
    std::string base;
    std::string place;  // --fix: that directory's device and inode, and the name
};

// Opens name (STANDARD_INPUT_NAME: standard input) for what mode needs,
// refusing what it cannot do.
OpenedFile open_file(const char* name, OpenFor mode);

// Closes what open_file opened.
void close_file(OpenedFile& file);

// True when a and b are the same file, whatever names led to them.
bool same_file(const struct stat& a, const struct stat& b);

// What one pass over a file's bytes saw: how many, and a hash of them.
struct PassSummary {
    uint64_t size = 0;
    uint64_t hash = 0;
    int error = 0;  // errno of a read that failed
};

// A range of a file's bytes, by offsets from its start: all of them by default.
struct ByteRange {
    uint64_t from = 0;
    uint64_t to = UINT64_MAX;
};

// Reads the range of the file in blocks, giving each to take; blocks begin
// at the same offsets however often it is read.
PassSummary read_blocks(const OpenedFile& file,
                        const std::function<void(std::string_view block)>& take,
                        ByteRange range = {});

// Reads the file's bytes from offset (from its start), up to size; fewer at
// its end; -1 with errno set when reading fails.
ssize_t read_at(const OpenedFile& file, uint64_t offset, char* buffer, size_t size);

// Reads the range of the file with the edits in it made (sorted, none
// overlapping), giving the new bytes to write in order; write returns 0 or an errno value, which
// stops it. The summary is of the bytes read; its error is the first read's or write's.
PassSummary copy_edited(const OpenedFile& file, std::span<const TextEdit> edits,
                        const std::function<int(std::string_view bytes)>& write,
                        ByteRange range = {});

// Writes the file's bytes with edits made to fd, as copy_edited reads them.
PassSummary copy_edited_to(const OpenedFile& file, std::span<const TextEdit> edits, int fd);

// Makes the edits (sorted, none overlapping) in file, opened for REPLACING or
// IN_PLACE, when it is still the file read: as read before, in the pass
// that summary describes, and unchanged since. REPLACING writes a new file
// beside it, unnamed where the file system allows it, that keeps its owner,
// group, mode, ACL and extended attributes, syncs it, links it in and
// renames it over the file; a signal that ends the program meanwhile leaves
// no new file (one the file system makes with a name is removed, which
// SIGKILL cannot do; an unnamed one is named only just before the rename). IN_PLACE first sets
// aside room for the new length, then writes the changed bytes into the file and syncs it, holding
// those signals off until it is done. fixed gets a descriptor of the file as fixed, read from its
// start, to be closed by the caller; -1 on a fault.
FileError replace_file(const OpenedFile& file, std::span<const TextEdit> edits,
                       const PassSummary& summary, int& fixed);

}  // namespace talkmill
