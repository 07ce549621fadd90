// Replacing a file with its edits made, only when it is still the file that
// was read, keeping what it carries.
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

#include <span>

#include "check/edits/opened_file.h"
#include "check/edits/text_edit.h"

namespace talkmill {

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
