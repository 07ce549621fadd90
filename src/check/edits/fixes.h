// Quick fixes: the mends of findings whose intent is unambiguous, as edits of
// the file's bytes, the same for the command line and the editor, each
// offered once its proof (edit_proof.h) holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/edits/edit_proof.h"

namespace talkmill {

// The mends that result's findings clearly have, bytes being the bytes
// checked, not yet proved: in the order of the findings, no two touching the
// same bytes, no edit adding or removing a line feed. None when the check failed.
std::vector<QuickFix> candidate_fixes(const CheckResult& result, std::string_view bytes);

// Of the candidate fixes, those to make together: all of them when
// edit_refusal proves them together, else those it proves, kept in order
// while the set stays proved.
std::vector<QuickFix> quick_fixes(const CheckResult& result, std::string_view bytes);

}  // namespace talkmill
