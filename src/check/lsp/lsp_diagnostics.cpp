// The server's diagnostics, the findings of the document's check, and the
// quick fixes offered on them, each proved alone as it would be taken.
#include "check/lsp/lsp_diagnostics.h"

#include <vector>

#include "check/analysis/findings.h"
#include "check/edits/fixes.h"
#include "check/output/report.h"

namespace talkmill {

using nlohmann::json;

namespace {

// Turns the findings of a finished check into LSP diagnostics and quick-fix code actions as JSON.
// Both answers go through diagnostic_json, which takes its place from finding_range and its note
// from note_of, so an action carries the same diagnostic that the finding itself gives.
// document.result must already hold a check of document.text; when it has no report, both answers
// are empty arrays.
constexpr const char* SOURCE = "talkmill-check";

// LSP's numbers for what the server sends.
enum DiagnosticSeverity : int {
    SEVERITY_ERROR = 1,
    SEVERITY_WARNING = 2,
    SEVERITY_INFORMATION = 3
};

// Where a finding points: the bytes it names, else its whole line.
std::pair<size_t, size_t> finding_range(const LspDocument& document, const Finding& finding) {
    const LoadTrace& trace = *document.result.trace;
    const FindingSpan& span = finding.span;
    // Used only once a table has matched: a span of no table leaves place null and gets the whole
    // line, whatever its index holds.
    const auto index = static_cast<size_t>(span.index);
    const RecordPlace* place = span.table == PlaceTable::CLASSES   ? &trace.class_places[index]
                               : span.table == PlaceTable::PHRASES ? &trace.phrase_places[index]
                               : span.table == PlaceTable::WORDS   ? &trace.word_places[index]
                                                                   : nullptr;
    if (place != nullptr) {
        // span.begin and span.end count within the record's stored text, so text_range has to turn
        // them into offsets in the file.
        const FileRange range = text_range(document.text, *place, span.begin, span.end);
        return {range.begin, range.end};
    }
    const FileLine line = file_line(document.text, document.lines, finding.line);
    return {line.start, line.start + line.text.size()};
}

std::string note_of(const LspDocument& document, const Finding& finding,
                    const ClientFeatures& client) {
    return note_text(finding, *document.result.runs, document.result.now,
                     {client.checker, document.path});
}

json diagnostic_json(const LspDocument& document, const Finding& finding,
                     const ClientFeatures& client) {
    const auto [begin, end] = finding_range(document, finding);
    json diagnostic = {
        {"range", range_json(document, begin, end, client)},
        {"severity", finding.severity == Severity::ERROR ? SEVERITY_ERROR : SEVERITY_WARNING},
        {"code", finding_kind_name(finding.kind)},
        {"source", SOURCE},
        {"message", finding.text}};
    const std::string note = note_of(document, finding, client);
    if (!note.empty()) {
        // In the message too, for clients that show no related information.
        diagnostic["message"] = finding.text + "\n" + note;
    }
    if (!note.empty() && client.related_information) {
        // The note has no place of its own, so it points at the finding's range again; json::array
        // keeps the single entry a list.
        diagnostic["relatedInformation"] = json::array(
            {{{"location", location_json(document, begin, end, client)}, {"message", note}}});
    }
    return diagnostic;
}

}  // namespace

json diagnostics(const LspDocument& document, const ClientFeatures& client) {
    json list = json::array();
    if (!document.result.report) {
        return list;
    }
    for (const Finding& finding : document.result.report->findings) {
        list.push_back(diagnostic_json(document, finding, client));
    }
    return list;
}

json code_actions(const LspDocument& document, uint64_t first_line, uint64_t last_line,
                  const ClientFeatures& client) {
    json actions = json::array();
    if (!document.result.report) {
        return actions;
    }
    const std::vector<Finding>& findings = document.result.report->findings;
    for (const QuickFix& fix : candidate_fixes(document.result, document.text)) {
        // fix.finding indexes the report's findings, so it is checked before it is used there.
        if (fix.finding >= findings.size()) {
            continue;
        }
        const Finding& finding = findings[fix.finding];
        // Each one offered is proved alone, as it would be taken.
        if (finding.line < first_line || finding.line > last_line ||
            !edit_refusal(document.result, document.text, {fix}).empty()) {
            continue;
        }
        json edits = json::array();
        for (const TextEdit& edit : fix.edits) {
            // An edit at offset 120 of length 3 replaces bytes 120 up to, not including, 123;
            // length 0 gives an empty range, which inserts. All offsets refer to the text before
            // any edit, as LSP expects of the edits in one change, so none is shifted for those
            // before it.
            edits.push_back(
                {{"range", range_json(document, edit.offset, edit.offset + edit.length, client)},
                 {"newText", edit.replacement}});
        }
        // The diagnostic is built again from the same inputs, so the client can match the action
        // to the one it shows. The changes are keyed by the URI as the client sent it, since that
        // is how it knows the document.
        actions.push_back(
            {{"title", fix.title},
             {"kind", "quickfix"},
             {"diagnostics", json::array({diagnostic_json(document, finding, client)})},
             {"edit", {{"changes", {{document.uri, edits}}}}}});
    }
    return actions;
}

}  // namespace talkmill
