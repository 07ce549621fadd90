// Fuzzes the quick fixes: on any data file (after the input's 2-byte seed),
// every edit lies in the file, touches no line feed and no other edit, the
// fixed file reads as as many records, has no more errors than the file
// (than the file without its byte order mark, when that is removed), the
// proof holds for the fixes together, and the file changes only when
// something was fixed.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/edits/fixes.h"
#include "check/edits/text_edit.h"
#include "fuzz_input.h"

namespace {

// Stops the run with a report the fuzzer keeps when a property fails.
void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t skipped = std::min(size, talkmill::fuzz::SEED_BYTES);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + skipped, size - skipped);
    const talkmill::CheckResult result = talkmill::check_bytes(bytes, {});
    if (talkmill::check_failed(result)) {
        return 0;
    }
    const std::vector<talkmill::QuickFix> fixes = talkmill::quick_fixes(result, bytes);
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const talkmill::QuickFix& fix : fixes) {
        require(fix.finding < result.report->findings.size() && !fix.edits.empty());
        for (const talkmill::TextEdit& edit : fix.edits) {
            require(edit.offset + edit.length <= bytes.size());
            require(bytes.substr(edit.offset, edit.length).find('\n') == std::string_view::npos);
            require(edit.replacement.find('\n') == std::string::npos);
            ranges.emplace_back(edit.offset, edit.offset + edit.length);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        require(ranges[i - 1].second <= ranges[i].first && ranges[i - 1].first != ranges[i].first);
    }
    std::vector<talkmill::TextEdit> edits;
    for (const talkmill::QuickFix& fix : fixes) {
        edits.insert(edits.end(), fix.edits.begin(), fix.edits.end());
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    const std::string fixed = talkmill::apply_edits(bytes, edits);
    require((fixed != bytes) == !fixes.empty());
    if (!fixes.empty()) {
        // Without its byte order mark the first line reads as written, its
        // own mistakes included: the other fixes are held to that file.
        int errors_before = result.report->errors;
        for (const talkmill::QuickFix& fix : fixes) {
            if (result.report->findings[fix.finding].kind == talkmill::FindingKind::ORDER_MARK) {
                const std::string unmarked(bytes.substr(talkmill::BYTE_ORDER_MARK.size()));
                errors_before = talkmill::check_bytes(unmarked, {}).report->errors;
            }
        }
        const talkmill::CheckResult after = talkmill::check_bytes(fixed, {});
        require(after.report->errors <= errors_before);
        require(after.trace->records == result.trace->records);
        require(talkmill::edit_refusal(result, bytes, fixes).empty());
    }
    return 0;
}
