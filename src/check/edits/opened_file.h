// The files that --fix replaces and --diff reads: opened and refused as a
// careful editor does, each symbolic link on the way followed by descriptor
// from the directory that holds it, and read by offset in blocks. Faults
// are values for the checker's command line to report.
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

// Bytes read at once.
inline constexpr size_t FILE_BLOCK_SIZE = 64 * 1024;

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

// A file with no name in the temporary directory, for bytes of our own,
// open for reading and writing; -1 with errno.
int temporary_file();

}  // namespace talkmill
