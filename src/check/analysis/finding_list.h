// The findings of a report as the walk and the explanation add them.
#pragma once

#include <algorithm>
#include <string>

#include "check/analysis/findings.h"

namespace talkmill {

// Adds findings to a report, counting its errors and warnings.
class Findings {
  public:
    explicit Findings(CheckReport& report) : report_(report) {}
    Finding& error(uint64_t line, FindingKind kind, std::string text, Ending ending,
                   int16_t phrase = 0) {
        ++report_.errors;
        return add(line, Severity::ERROR, kind, std::move(text), ending, phrase);
    }
    Finding& warning(uint64_t line, FindingKind kind, std::string text) {
        ++report_.warnings;
        return add(line, Severity::WARNING, kind, std::move(text), Ending::NONE, 0);
    }
    // The same about class k, naming its header's name.
    Finding& about_class(Finding& finding, const PhraseStore& store, int16_t k) {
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
            warning(lines.first[i], kind, {});
        }
        if (lines.count > listed) {
            Finding& finding = warning(lines.last, kind, {});
            finding.more_lines = lines.count - listed - 1;
            finding.other_line = lines.first[listed - 1];
        }
    }

  private:
    Finding& add(uint64_t line, Severity severity, FindingKind kind, std::string text,
                 Ending ending, int16_t phrase) {
        Finding& finding = report_.findings.emplace_back();
        finding.line = line;
        finding.severity = severity;
        finding.kind = kind;
        finding.text = std::move(text);
        finding.ending = ending;
        finding.phrase = phrase;
        return finding;
    }

    CheckReport& report_;
};

}  // namespace talkmill
