// Why a template names a class that no class has: the name probably meant,
// a name run on into the next placeholder, and the one finding on a slip
// that many templates share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/analysis/finding_list.h"
#include "check/analysis/findings.h"

namespace talkmill {

constexpr int16_t NO_CLASS = -1;

// The index of the first class named name, as find_class finds it, or NO_CLASS.
int16_t first_class_named(const PhraseStore& store, std::string_view name);

// What a template probably meant by a class name that no class has.
struct Miss {
    FindingKind kind = FindingKind::UNKNOWN_CLASS;
    FindingHint hint = FindingHint::NONE;
    std::string_view candidate;  // the class name the hint names, in the store
    uint64_t other_line = 0;
    bool shared = false;  // the slip of one other line: one finding for all templates
};

// Explains the class names that no class has, once each, and marks the
// classes that templates meant to name as meant.
class Misses {
  public:
    Misses(const PhraseStore& store, const LoadTrace& trace, std::array<bool, MAX_CLASSES>& meant)
        : store_(store), trace_(trace), meant_(meant) {}
    const Miss& explain(std::string_view name) {
        auto known = explained_.find(name);
        if (known == explained_.end()) {
            known = explained_.emplace(name, explain_anew(name)).first;
        }
        return known->second;
    }

  private:
    void find_near_names();
    Miss explain_anew(std::string_view name);
    Miss run_on(std::string_view name);
    void mark_meant(int16_t k);
    int16_t longest_class_beginning(std::string_view text) const;

    const PhraseStore& store_;
    const LoadTrace& trace_;
    std::array<bool, MAX_CLASSES>& meant_;
    std::unordered_map<std::string_view, int16_t> blank_named_;
    std::unordered_map<std::string_view, uint64_t> indented_headers_;  // by name, their lines
    std::unordered_map<std::string_view, Miss> explained_;
    bool near_names_found_ = false;
};

// The class that an unclosed placeholder's name is up to its first
// punctuation mark, as in [time. or [problem, ; NO_CLASS when it is not
// exactly one, or when a longer start of the name is a class too.
int16_t class_before_punctuation(const PhraseStore& store, std::string_view name);

// One finding for a miss that many templates share: the templates it names,
// and those whose first fault it is.
struct SharedMiss {
    size_t finding = 0;
    std::vector<int16_t> phrases;
    std::vector<FindingSpan> spans;  // of the name's first placeholder in each of phrases
    std::vector<int16_t> first_faults;
};

// Sets a shared miss's finding up on the first template whose runs it ends,
// or on the first that names it when it ends none.
void settle_shared(Findings& findings, FindingRecord& finding, const SharedMiss& shared,
                   const Miss& miss, const LoadTrace& trace);

// Where a template names a class that no class has.
struct MissAt {
    uint64_t line;
    int16_t phrase;
    Ending ending;
    FindingSpan span;  // the placeholder
};

// Reports a class name that no class has: an error of its own, or a share in
// the one error of a slip that many templates meet; next_finding is where
// the findings would put a new one.
void report_miss(Misses& misses, std::unordered_map<std::string_view, SharedMiss>& shared_misses,
                 Findings& findings, size_t next_finding, std::string_view name, const MissAt& at);

}  // namespace talkmill
