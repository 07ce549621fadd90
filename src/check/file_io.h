// Reading a file whole and replacing one safely, for the checker's --fix and
// --diff; faults are errno values for the checker's main to report.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace talkmill {

// The bytes the open stream file gives from where it stands, or the errno
// value of a read that failed.
struct FileBytes {
    std::string bytes;
    int error = 0;
};
FileBytes read_all(FILE* file);

// Replaces the file at path (the file a symbolic link names, when it is one)
// with bytes at once: they are written to a new file in the same directory
// with the same mode (and owner, where that may be set), synced, and renamed
// over it. 0, or the errno value of the step that failed, leaving the file
// as it was.
int replace_file(const char* path, std::string_view bytes);

}  // namespace talkmill
