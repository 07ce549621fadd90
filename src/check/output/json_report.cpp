// Writes the JSON document, a finding at a time. Texts are bytes: a text
// that is not valid UTF-8 goes out as a readable string and, beside it, its
// exact bytes in base64.
#include "check/output/json_report.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "check/analysis/findings.h"
#include "check/analysis/load_trace.h"
#include "check/analysis/replay.h"
#include "check/analysis/stats.h"
#include "check/output/report.h"
#include "driver/run.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

using nlohmann::json;

constexpr std::string_view FORMAT_NAME = "talkmill-check";
constexpr std::string_view BASE64_SUFFIX = "_base64";
constexpr std::string_view REPLACEMENT = "\xef\xbf\xbd";  // U+FFFD
constexpr std::string_view BASE64_DIGITS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One checked file and what was found in it, as shown by name; stats is
// null when not asked for; now is the time from which seeds are named, and
// preview what the notes' commands run.
struct CheckedFile {
    const char* name;
    const PhraseStore& store;
    const LoadTrace& trace;
    LoadResult load;
    const CheckReport& report;
    const RunsReport& runs;
    const RunStats* stats;
    time_t now;
    PreviewCommand preview;
};

// The length of the valid UTF-8 sequence at the front of bytes, or 0.
size_t utf8_sequence(std::string_view bytes) {
    const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;  // the range of the byte after the lead
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;    // no overlong forms
        high = lead == 0xED ? 0x9F : high;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string base64(std::string_view bytes) {
    constexpr size_t GROUP = 3;
    constexpr int SIXTET = 6;
    constexpr uint32_t SIXTET_MASK = 0x3F;
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += GROUP) {
        const size_t n = std::min(GROUP, bytes.size() - i);
        uint32_t group = 0;
        for (size_t j = 0; j < GROUP; ++j) {
            group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0U);
        }
        for (size_t j = 0; j <= GROUP; ++j) {
            const int shift = SIXTET * static_cast<int>(GROUP - j);
            out += j <= n ? BASE64_DIGITS[(group >> shift) & SIXTET_MASK] : '=';
        }
    }
    return out;
}

json finding_json(const CheckedFile& file, const Finding& finding) {
    json entry;
    put_text(entry, "file", file.name);
    entry["line"] = finding.line;
    entry["severity"] = finding.severity == Severity::ERROR ? "error" : "warning";
    entry["kind"] = finding_kind_name(finding.kind);
    put_text(entry, "message", finding.text);
    return entry;
}

// A failing run's seed and the time at or after now that gives it.
json seed_json(time_t now, uint16_t seed) {
    return {{"seed", seed}, {"time", seed_time_text(now, seed)}};
}

// The failure a finding stands for, or null when it ends no run.
json failure_json(const CheckedFile& file, const Finding& finding) {
    const EndedRuns ended = ended_runs(finding, file.runs, seed_from_time(file.now));
    if (ended.count == 0) {
        return nullptr;
    }
    json entry;
    put_text(entry, "file", file.name);
    entry["line"] = finding.line;
    entry["kind"] = finding_kind_name(finding.kind);
    if (finding.ending != Ending::LOAD) {
        entry["phrase"] = finding.phrase;
    }
    entry["runs"] = ended.count;
    entry["next"] = seed_json(file.now, ended.next_seed);
    put_text(entry, "note", note_text(finding, file.runs, file.now, file.preview));
    return entry;
}

json length_json(const RunStats& stats, const OutputLength& length) {
    if (stats.complete_runs == 0) {
        return nullptr;
    }
    return {{"bytes", length.bytes}, {"seed", length.seed}};
}

json stats_json(const CheckedFile& file) {
    const RunStats& stats = *file.stats;
    const PhraseStore& store = file.store;
    json out;
    out["runs"] = SEED_COUNT;
    out["complete_runs"] = stats.complete_runs;
    out["distinct_outputs"] = stats.distinct_outputs;
    out["longest_output"] = length_json(stats, stats.longest);
    out["shortest_output"] = length_json(stats, stats.shortest);
    json templates = json::array();
    for (size_t t = 0; t < stats.templates.size(); ++t) {
        templates.push_back({{"phrase", t},
                             {"line", file.trace.phrase_lines[t]},
                             {"runs", stats.templates[t].runs},
                             {"prints", stats.templates[t].prints}});
    }
    out["templates"] = std::move(templates);
    out["most_printed"] = most_printed(stats, STATS_LISTED);
    out["least_printed"] = least_printed(stats, STATS_LISTED);
    out["unprinted_templates"] = unprinted_templates(stats);
    json words = json::array();
    for (int16_t k = 0; k < store.class_count; ++k) {
        for (int16_t j = 0; j < store.class_word_counts[k]; ++j) {
            const auto w = static_cast<size_t>(store.class_starts[k] + j);
            json entry;
            put_text(entry, "word", store.words[w]);
            put_text(entry, "class", store.class_names[k]);
            entry["line"] = file.trace.word_lines[w];
            entry["prints"] = stats.word_prints[w];
            words.push_back(std::move(entry));
        }
    }
    out["words"] = std::move(words);
    json uneven = json::array();
    for (const ClassSpread& spread : uneven_classes(store, stats, STATS_LISTED)) {
        json entry;
        put_text(entry, "class", store.class_names[spread.index]);
        entry["line"] = file.trace.class_lines[static_cast<size_t>(spread.index)];
        entry["words"] = store.class_word_counts[spread.index];
        entry["prints"] = spread.prints;
        entry["fewest"] = spread.fewest;
        entry["most"] = spread.most;
        entry["spread"] = spread.spread;
        uneven.push_back(std::move(entry));
    }
    out["uneven_classes"] = std::move(uneven);
    return out;
}

// The file's object with its findings and failures left empty: the rest is small.
json file_json_without_lists(const CheckedFile& file) {
    json out;
    put_text(out, "file", file.name);
    out["classes"] = file.store.class_count;
    out["templates"] = file.store.phrase_count;
    out["words"] = file.store.word_count;
    out["errors"] = file.report.errors;
    out["warnings"] = file.report.warnings;
    out["findings"] = json::array();
    out["runs"] = {{"runs", SEED_COUNT}, {"failing", file.runs.failing_runs}};
    out["runs"]["failures"] = json::array();
    if (file.stats != nullptr) {
        out["stats"] = stats_json(file);
    }
    return out;
}

void write_text(FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

// Writes the items that item_at gives for each finding, null for none, as
// the elements of an array, between its brackets.
template <typename Item>
void write_items(FILE* out, const CheckedFile& file, Item&& item_at) {
    bool first = true;
    for_each_finding(file.report, [&](const Finding& finding) {
        const json item = item_at(file, finding);
        if (item.is_null()) {
            return;
        }
        if (!first) {
            write_text(out, ",");
        }
        first = false;
        write_text(out, item.dump());
    });
}

}  // namespace

void put_text(json& object, std::string_view key, std::string_view bytes) {
    std::string readable;
    readable.reserve(bytes.size());
    bool exact = true;
    size_t kept = 0;  // the bytes before it are in readable: valid ones are copied a run at a time
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8_sequence(bytes.substr(at));
        if (length == 0) {
            readable.append(bytes.data() + kept, at - kept);
            readable += REPLACEMENT;
            exact = false;
            kept = ++at;
        } else {
            at += length;
        }
    }
    readable.append(bytes.data() + kept, bytes.size() - kept);
    object[std::string(key)] = std::move(readable);
    if (!exact) {
        object[std::string(key) + std::string(BASE64_SUFFIX)] = base64(bytes);
    }
}

namespace {

// The document without files, cut where its empty array of files opens and
// closes: what stands before the first file and after the last.
std::pair<std::string, std::string> document_around_files() {
    json document;
    document["format"] = FORMAT_NAME;
    document["version"] = JSON_FORMAT_VERSION;
    document["files"] = json::array();
    const std::string text = document.dump();
    const std::string empty_files = json::array().dump();
    const size_t at = text.find(empty_files);
    return {text.substr(0, at + 1), text.substr(at + 1) + "\n"};
}

}  // namespace

std::string json_document_head() { return document_around_files().first; }

void write_json_file(const CheckResult& result, const char* file_name,
                     const PreviewCommand& preview, FILE* out) {
    const CheckedFile file = {file_name,          *result.store,  *result.trace,
                              result.load,        *result.report, *result.runs,
                              result.stats.get(), result.now,     preview};
    // The object is written as its dump would be, with the two lists a file
    // of many findings makes long written an item at a time into it. In a
    // dump "findings":[] and "failures":[] stand only as keys and values,
    // for a quote within a string is escaped.
    const std::string text = file_json_without_lists(file).dump();
    constexpr std::string_view FINDINGS = R"("findings":[)";
    constexpr std::string_view FAILURES = R"("failures":[)";
    const size_t findings = text.find(FINDINGS) + FINDINGS.size();
    const size_t failures = text.find(FAILURES, findings) + FAILURES.size();
    const std::string_view whole = text;
    write_text(out, whole.substr(0, findings));
    write_items(out, file, finding_json);
    write_text(out, whole.substr(findings, failures - findings));
    write_items(out, file, failure_json);
    write_text(out, whole.substr(failures));
}

std::string json_document_tail() { return document_around_files().second; }

}  // namespace talkmill
