// The checker's output lines.
#include "check/report.h"

#include "driver/run.h"

namespace talkmill {

namespace {

// Puts the findings into words: one line for each, a note on the runs an error ends, and a closing
// summary. write_findings gets the note from note_text, which looks up the ending's counts in the
// RunsReport and adds a command that reproduces one such run. That command rests on
// next_time_with_seed, which turns a seed back into a time, so the notes depend on the now passed
// in and not on the clock.
constexpr uint32_t SEED_MASK = SEED_COUNT - 1;
constexpr size_t TIME_TEXT_SIZE = 32;

}  // namespace

std::string note_text(const Finding& finding, const RunsReport& runs, time_t now) {
    const std::string phrase = std::to_string(finding.phrase);
    switch (finding.ending) {
        case Ending::NONE:
            break;
        case Ending::LOAD:
            return "ends all " + std::to_string(SEED_COUNT) +
                   " runs before their first phrase; the next is seed " +
                   std::to_string(seed_from_time(now)) + ": " +
                   reproduce_command(now, seed_from_time(now));
        case Ending::FIRST_FAULT: {
            const auto index = static_cast<size_t>(finding.phrase);
            // Has to be tested first: next_seed is set only for a template that ends some run.
            if (runs.runs_ended[index] == 0) {
                return "ends no run: no run draws phrase " + phrase +
                       " before another fault ends it";
            }
            const uint16_t seed = runs.next_seed[index];
            return "ends " + std::to_string(runs.runs_ended[index]) + " of " +
                   std::to_string(SEED_COUNT) + " runs; the next is seed " + std::to_string(seed) +
                   ": " + reproduce_command(now, seed);
        }
        case Ending::LATER_FAULT:
            return "ends no run: the fault before it in phrase " + phrase + " ends the run first";
    }
    return "";
}

namespace {

void write_line(const char* file_name, uint64_t line, const char* severity, const std::string& text,
                FILE* out) {
    std::fprintf(out, "%s:%llu: %s: ", file_name, static_cast<unsigned long long>(line), severity);
    // Written by length, so a zero byte in the text does not cut the line short.
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

}  // namespace

time_t next_time_with_seed(time_t now, uint16_t seed) {
    // The unsigned difference wraps and the mask brings it into range, which needs SEED_COUNT to
    // be a power of two. With 65536 seeds, going from seed 65530 to seed 5 is a wait of 11
    // seconds; the current seed gives 0.
    const uint32_t wait = (static_cast<uint32_t>(seed) - seed_from_time(now)) & SEED_MASK;
    return now + static_cast<time_t>(wait);
}

std::string seed_time_text(time_t now, uint16_t seed) {
    const time_t when = next_time_with_seed(now, seed);
    std::tm parts{};
    char text[TIME_TEXT_SIZE] = "";
    // A time whose year can't be represented gives null, and the text stays empty.
    if (gmtime_r(&when, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    }
    return text;
}

std::string reproduce_command(time_t now, uint16_t seed) {
    std::string command = "TZ=UTC faketime '";  // built up in place: GCC 12 warns falsely on +
    command += seed_time_text(now, seed);
    command += "' talkmill";
    return command;
}

void write_findings(const CheckReport& report, const RunsReport& runs, const char* file_name,
                    time_t now, FILE* out) {
    for (const Finding& finding : report.findings) {
        const bool error = finding.severity == Severity::ERROR;
        write_line(file_name, finding.line, error ? "error" : "warning", finding.text, out);
        // Findings whose ending is NONE, for which note_text would return an empty string, get no
        // note line.
        if (finding.ending != Ending::NONE) {
            write_line(file_name, finding.line, "note", note_text(finding, runs, now), out);
        }
    }
}

void write_summary(const PhraseStore& store, const CheckReport& report, uint32_t failing_runs,
                   const char* file_name, FILE* out) {
    std::fprintf(out,
                 "%s: %d/%d classes, %d/%d templates, %d/%d words; %d error%s, %d warning%s; "
                 "%u of %u runs fail\n",
                 file_name, store.class_count, MAX_CLASSES, store.phrase_count, MAX_PHRASES,
                 store.word_count, MAX_WORDS, report.errors, report.errors == 1 ? "" : "s",
                 report.warnings, report.warnings == 1 ? "" : "s", failing_runs, SEED_COUNT);
}

}  // namespace talkmill
