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

// Why making all the edits of changes to bytes is not safe; empty when it
// is. before is the check of bytes. The proof: bytes hold the records that
// check read, each in its place with the text it stored. The edited bytes,
// checked again, read as the same records, classes, words and templates,
// but for the records edited, which read as their bytes edited, of the same
// kind unless a change's intent allows another. In a template, edits
// replace bytes of placeholders only, with bytes of placeholders; the
// placeholders not edited reach the same classes as before, those edited
// the class the change means. No finding is added.
std::string edit_refusal(const CheckResult& before, std::string_view bytes,
                         const std::vector<QuickFix>& changes);

}  // namespace talkmill
