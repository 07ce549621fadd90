// The checker's findings: what in a loaded file will fail a run, and what
// probably is not what its author meant, found without running it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/finding_kinds.h"
#include "check/analysis/load_trace.h"
#include "generation/compiled_template.h"
#include "generation/expansion.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

inline constexpr size_t MAX_HINT_DISTANCE = 2;
// The blanks that a name or a word may have at either end by mistake.
inline constexpr std::string_view BLANKS = " \t";

// What an error's note is about: the runs it ends, if any.
enum class Ending : uint8_t {
    NONE,         // a warning
    LOAD,         // a load error: every run ends before its first phrase
    FIRST_FAULT,  // the first fault a phrase of its template meets: it ends runs
    LATER_FAULT,  // a fault after the first one in its template: no run reaches it
};

// The bytes of a stored text that a finding names: bytes begin to end of a
// class's name, a template's text or a word.
struct FindingSpan {
    PlaceTable table = PlaceTable::NONE;  // NONE: the finding names no bytes of its own
    int16_t index = 0;
    uint16_t begin = 0;
    uint16_t end = 0;
};

// What an unknown class's error says the name was probably meant to be.
enum class FindingHint : uint8_t {
    NONE,
    DID_YOU_MEAN,       // the candidate, a class's name
    BLANK_ENDED_CLASS,  // the candidate, a class's name with a blank at an end, on other_line
    INDENTED_HEADER,    // the header that blanks made a word of, on other_line
    DOUBLED_OPEN,       // the name begins with [[
    RUN_ON,             // the name runs into the next [, after the candidate if one
};

// What shows that a file is UTF-16.
enum class Utf16Sign : uint8_t {
    NONE,
    MARK_FF_FE,   // the byte order mark FF FE
    MARK_FE_FF,   // the byte order mark FE FF
    ZERO_BESIDE,  // a zero byte beside each letter
};

// A run of pieces of a cut line that became records of one kind.
struct CutRun {
    RecordKind kind = RecordKind::WORD;
    bool skipped = false;   // words before the first class header
    bool in_class = false;  // a word of class_name, or a header opening it
    std::string_view class_name;
    uint64_t count = 0;
};

// What a cut line's pieces became; no pieces for the one warning that sums
// up the cut lines after the first few.
struct CutPieces {
    uint64_t length = 0;  // bytes before the line feed
    uint64_t pieces = 0;
    std::vector<CutRun> runs;  // the first few runs, the rest only counted
};

// One finding, on the line of the file where its cause stands.
struct Finding {
    uint64_t line = 0;
    Severity severity = Severity::WARNING;
    FindingKind kind = FindingKind::LOAD_FAULT;
    std::string text;
    Ending ending = Ending::NONE;
    int16_t phrase = 0;  // the template, for a fault in one
    // The other templates whose first fault it is, for one finding on a
    // fault that several templates share.
    std::vector<int16_t> more_phrases;
    FindingSpan span;          // what it names: a placeholder with its brackets, a header's name
    int16_t class_index = -1;  // the class it is about, if one
    std::string name;          // the name as a template or a header writes it
    std::string candidate;     // the class name it suggests, if any
    FindingHint hint = FindingHint::NONE;
    uint64_t other_line = 0;        // the line a hint or a duplicate class names
    std::vector<int16_t> named_in;  // every template a shared unknown name stands in
    std::string word;               // a word that no run prints
    bool in_templates = false;      // a blank-ended class name that templates write
    uint64_t more_lines = 0;  // lines of the same summed up since other_line, for a repeated one
    LoadResult load;          // a load fault
    CutPieces cut;            // a cut line
    RecordKind after_mark = RecordKind::WORD;  // what a line after a byte order mark reads as
    Utf16Sign utf16_sign = Utf16Sign::NONE;
};

// The text of a finding, rendered from its fields.
std::string finding_text(const Finding& finding);

// What few findings hold beyond a record: templates, a load fault, a cut line's pieces.
struct FindingExtras {
    std::vector<int16_t> more_phrases;
    std::vector<int16_t> named_in;
    LoadResult load;
    CutPieces cut;
};

inline constexpr uint32_t NO_EXTRAS = UINT32_MAX;

// A finding as a check keeps it, in 96 bytes whatever it says: the facts
// of a Finding, its names as views into the store, and an index into the
// report's extras for the rest; finding_of renders the Finding.
struct FindingRecord {
    uint64_t line = 0;
    uint64_t other_line = 0;
    uint64_t more_lines = 0;
    std::string_view name;
    std::string_view candidate;
    std::string_view word;
    FindingSpan span;
    uint32_t extras = NO_EXTRAS;
    int16_t phrase = 0;
    int16_t class_index = -1;
    Severity severity = Severity::WARNING;
    FindingKind kind = FindingKind::LOAD_FAULT;
    Ending ending = Ending::NONE;
    FindingHint hint = FindingHint::NONE;
    bool in_templates = false;
    RecordKind after_mark = RecordKind::WORD;
    Utf16Sign utf16_sign = Utf16Sign::NONE;
};
static_assert(sizeof(FindingRecord) <= 96, "a record stays in 96 bytes");

// A report's records, in blocks that stay where they are as it grows: none
// is ever copied to make room, so the records take their own size at most.
class FindingRecords {
  public:
    FindingRecord& emplace_back() {
        if (blocks_.empty() || blocks_.back().size() == BLOCK) {
            blocks_.emplace_back().reserve(BLOCK);
        }
        ++size_;
        return blocks_.back().emplace_back();
    }
    FindingRecord& operator[](size_t i) { return blocks_[i / BLOCK][i % BLOCK]; }
    const FindingRecord& operator[](size_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
    size_t size() const { return size_; }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

  private:
    static constexpr size_t BLOCK = 1024;
    std::vector<std::vector<FindingRecord>> blocks_;
    size_t size_ = 0;
};

// Every finding on a file, in the order of its lines, and the classes that
// some template names. The records are the findings; findings holds them
// rendered only when list_findings was called.
struct CheckReport {
    FindingRecords records;
    std::vector<FindingExtras> extras;  // by FindingRecord::extras
    std::vector<Finding> findings;
    int errors = 0;
    int warnings = 0;
    std::array<bool, MAX_CLASSES> reached{};
    bool utf16 = false;  // the file is UTF-16: its one finding says so
};

// The finding a record of report stands for, its text rendered.
Finding finding_of(const CheckReport& report, const FindingRecord& record);

// Calls visit with each finding of report in order, rendered one at a time.
template <typename Visit>
void for_each_finding(const CheckReport& report, Visit&& visit) {
    for (size_t i = 0; i < report.records.size(); ++i) {
        visit(static_cast<const Finding&>(finding_of(report, report.records[i])));
    }
}

// Renders every record of report into report.findings.
void list_findings(CheckReport& report);

// Which words of the store some run prints.
using WordsPrinted = std::array<bool, MAX_WORDS>;

// Adds a warning for each word that no run prints in a class that a template
// names, keeping the findings in the order of lines.
void add_unprinted_words(CheckReport& report, const PhraseStore& store, const LoadTrace& trace,
                         const WordsPrinted& printed);

// Finds what is wrong in a loaded file; load is what loading it returned and
// compiled its templates, compiled for a file that loads and empty otherwise.
CheckReport check_loaded(const PhraseStore& store, const LoadTrace& trace, LoadResult load,
                         const CompiledTemplates& compiled);

// How alike a class name candidate is to name: 0 when they differ only in
// letter case and blanks at either end, else their edit distance; above
// MAX_HINT_DISTANCE when they are not alike.
size_t hint_rank(std::string_view name, std::string_view candidate);

// What an unknown class's error adds when hint is the name probably meant.
std::string did_you_mean_text(std::string_view hint);

// The class name that name was probably meant to be, or empty when none is
// close; of equally close names, the first class's.
std::string_view suggest_class(const PhraseStore& store, std::string_view name);

// How a name with a blank at either end reads, such as "ends in a blank";
// empty when it has none.
const char* blank_ends_text(std::string_view name);

// s without the blanks at either end.
std::string_view trimmed(std::string_view s);

// A class name as a placeholder writes it: [name].
std::string bracketed(std::string_view name);

// Templates by number, as findings name them: "phrase 4", "phrases 0, 2 and 7",
// or the first few and how many more.
std::string phrases_text(const std::vector<int16_t>& phrases);

// The texts of what ends a run, as the checker writes them: in lower case
// after "error: ", with the phrase's index in place of its template.
std::string load_error_text(LoadResult load);
std::string fault_text(ExpansionFault fault, int16_t phrase, std::string_view name);

}  // namespace talkmill
