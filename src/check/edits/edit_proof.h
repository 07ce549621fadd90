// The proof that a set of edits changes only what it means to: the changes
// the fixes and the server's rename offer, and why they would not be safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/edits/text_edit.h"

namespace talkmill {

// What a set of edits means to change beyond the bytes it replaces.
struct EditIntent {
    std::vector<int16_t> classes;  // the classes that the placeholders it edits reach afterwards
    bool kinds_change = false;     // a record it edits may become another kind of record
    // Names that no class had, which placeholders it does not edit may reach
    // a class of classes by afterwards.
    std::vector<std::string> newly_known{};
    // The first record becomes a class header, which names no class had may reach.
    bool opens_first_class = false;
};

// The mend of one finding: finding is its index in the report's findings.
struct QuickFix {
    size_t finding;
    std::string title;
    std::vector<TextEdit> edits;
    EditIntent intent;
};

// Why the edits of changes, made together to bytes whose check is before,
// are not safe: bytes must hold the records before read, each in its place
// with the text it stored; the bytes the edits make are checked again and
// must read as the same records, classes, words and templates, except the
// records they edit, which read as their bytes edited, of the same kind
// unless the change's intent allows another; in a template of the same kind
// the edits replace bytes of placeholders only, with bytes of placeholders;
// the placeholders they do not edit must reach the same classes, those they
// edit a class of the change's intent; and no finding may be added. Empty
// when the edits are safe.
std::string edit_refusal(const CheckResult& before, std::string_view bytes,
                         const std::vector<QuickFix>& changes);

}  // namespace talkmill
