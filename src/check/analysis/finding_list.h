// The findings of a report as the walk and the explanation add them.
#pragma once

#include <algorithm>

#include "check/analysis/findings.h"

namespace talkmill {

// Adds findings to a report, counting its errors and warnings; a kind's
// severity is its row's.
class Findings {
  public:
    explicit Findings(CheckReport& report) : report_(report) {}
    FindingRecord& error(uint64_t line, FindingKind kind, Ending ending, int16_t phrase = 0) {
        return add(line, kind, ending, phrase);
    }
    FindingRecord& warning(uint64_t line, FindingKind kind) {
        return add(line, kind, Ending::NONE, 0);
    }
    // The same about class k, naming its header's name.
    FindingRecord& about_class(FindingRecord& finding, const PhraseStore& store, int16_t k) {
        const std::string_view name = store.class_names[k];
        finding.class_index = k;
        finding.name = name;
        finding.span = {PlaceTable::CLASSES, k, 0, static_cast<uint16_t>(name.size())};
        return finding;
    }
    // One warning for each of the first few lines, then one for the rest.
    void warning(const LineList& lines, FindingKind kind) {
        const auto listed = static_cast<size_t>(std::min<uint64_t>(lines.count, LISTED_LINES));
        for (size_t i = 0; i < listed; ++i) {
            warning(lines.first[i], kind);
        }
        if (lines.count > listed) {
            FindingRecord& finding = warning(lines.last, kind);
            finding.more_lines = lines.count - listed - 1;
            finding.other_line = lines.first[listed - 1];
        }
    }

    // The extras of a finding, made when it has none.
    FindingExtras& extras(FindingRecord& finding) {
        if (finding.extras == NO_EXTRAS) {
            finding.extras = static_cast<uint32_t>(report_.extras.size());
            report_.extras.emplace_back();
        }
        return report_.extras[finding.extras];
    }

  private:
    FindingRecord& add(uint64_t line, FindingKind kind, Ending ending, int16_t phrase) {
        const Severity severity = finding_kind_row(kind).severity;
        ++(severity == Severity::ERROR ? report_.errors : report_.warnings);
        FindingRecord& finding = report_.records.emplace_back();
        finding.line = line;
        finding.severity = severity;
        finding.kind = kind;
        finding.ending = ending;
        finding.phrase = phrase;
        return finding;
    }

    CheckReport& report_;
};

}  // namespace talkmill
