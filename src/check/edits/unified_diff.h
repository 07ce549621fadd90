// The difference that edits make to a file, as `diff -u' writes it.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "check/edits/opened_file.h"
#include "check/edits/text_edit.h"

namespace talkmill {

// Writes to out a unified diff, as `diff -u' writes it with three lines of
// context, from file's bytes to them with edits made
// (sorted, none overlapping, none adding or removing a line feed), reading
// the file in blocks, so that only the lines shown are held at once; nothing
// when there are no edits. 0, or the errno value of a read that failed.
int write_unified_diff(std::string_view name, const OpenedFile& file,
                       std::span<const TextEdit> edits, FILE* out);

// name as diff -u writes it in a header: as it is, or in double quotes with
// C escapes when it holds a blank, a control byte, a quote, a backslash or a
// byte above 0x7F.
std::string diff_header_name(std::string_view name);

}  // namespace talkmill
