// The checker's output lines.
#include "check/output/report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "check/output/stats_report.h"
#include "driver/run.h"

namespace talkmill {

namespace {

// Masking with this equals a remainder by SEED_COUNT only while SEED_COUNT is a power of two.
constexpr uint32_t SEED_MASK = SEED_COUNT - 1;
constexpr int64_t SECONDS_A_DAY = 86400;

}  // namespace

EndedRuns ended_runs(const Finding& finding, const RunsReport& runs, uint16_t first_seed) {
    // The load comes before any draw, so it fails alike for each seed: all runs end, the next
    // being first_seed itself, and runs is not consulted.
    if (finding.ending == Ending::LOAD) {
        return {SEED_COUNT, first_seed};
    }
    EndedRuns ended;
    if (finding.ending != Ending::FIRST_FAULT) {
        return ended;
    }
    // Starts above any masked wait, so the first phrase that ends a run is sure to set next_seed.
    uint32_t nearest = SEED_COUNT;  // seeds from first_seed to the next one
    const auto add = [&](int16_t phrase) {
        const auto index = static_cast<size_t>(phrase);
        // Such a phrase has no run to name, so its next_seed must not take part in the search
        // below.
        if (runs.runs_ended[index] == 0) {
            return;
        }
        // The sum relies on a run being counted under a single phrase and on more_phrases not
        // repeating finding.phrase.
        ended.count += runs.runs_ended[index];
        // The distance wraps past the last seed. With 65536 seeds, from 65530 to 4 is -65526,
        // which the mask turns into 10.
        const uint32_t wait = (runs.next_seed[index] - first_seed) & SEED_MASK;
        if (wait < nearest) {
            nearest = wait;
            ended.next_seed = runs.next_seed[index];
        }
    };
    add(finding.phrase);
    for (const int16_t phrase : finding.more_phrases) {
        add(phrase);
    }
    return ended;
}

namespace {

// Where and how the note's run is seen: the seed's next time and the command.
std::string next_run_text(uint16_t seed, time_t now, const PreviewCommand& preview) {
    std::string text = "the next is seed " + std::to_string(seed) + " at ";
    text += seed_time_text(now, seed);
    // The command cannot bring back what was piped in, so the reader is told to supply it again.
    text += preview.file == STANDARD_INPUT_NAME ? " UTC; with the same standard input: " : " UTC: ";
    return text + reproduce_command(preview, seed);
}

// Explicit ASCII ranges do not depend on the locale and accept negative char values; bytes outside
// ASCII fail the test and get quoted.
bool safe_in_shell(char c) {
    constexpr std::string_view SAFE_PUNCTUATION = "_-+,.:/@%";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           SAFE_PUNCTUATION.find(c) != std::string_view::npos;
}

// A word as a POSIX shell reads it back unchanged.
std::string shell_word(std::string_view word) {
    // all_of is true for an empty range, so emptiness is tested apart: an empty word has to become
    // a pair of quotes or the shell would drop it.
    if (!word.empty() && std::all_of(word.begin(), word.end(), safe_in_shell)) {
        return std::string(word);
    }
    std::string quoted(1, '\'');
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    }
    return quoted + '\'';
}

}  // namespace

std::string note_text(const Finding& finding, const RunsReport& runs, time_t now,
                      const PreviewCommand& preview) {
    const uint16_t first_seed = seed_from_time(now);
    const EndedRuns ended = ended_runs(finding, runs, first_seed);
    switch (finding.ending) {
        case Ending::NONE:
            break;
        case Ending::LOAD:
            // next_seed is now's own seed here, so the time named is now.
            return "ends all " + std::to_string(SEED_COUNT) + " runs before their first phrase; " +
                   next_run_text(ended.next_seed, now, preview);
        case Ending::FIRST_FAULT: {
            // With no run ended, next_seed is just its default 0 and must not be named, so the
            // note lists the phrases instead.
            if (ended.count == 0) {
                std::vector<int16_t> phrases = {finding.phrase};
                phrases.insert(phrases.end(), finding.more_phrases.begin(),
                               finding.more_phrases.end());
                return "ends no run: no run draws " + phrases_text(phrases) +
                       " before another fault ends it";
            }
            return "ends " + std::to_string(ended.count) + " of " + std::to_string(SEED_COUNT) +
                   " runs; " + next_run_text(ended.next_seed, now, preview);
        }
        case Ending::LATER_FAULT:
            return "ends no run: the fault before it in phrase " + std::to_string(finding.phrase) +
                   " ends the run first";
    }
    return "";
}

namespace {

// The text is written by its length rather than through a format, so percent signs and zero bytes
// in it pass unchanged.
void write_line(const char* file_name, uint64_t line, const char* severity, const std::string& text,
                FILE* out) {
    std::fprintf(out, "%s:%llu: %s: ", file_name, static_cast<unsigned long long>(line), severity);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

}  // namespace

// Relies on the seed going up by one each second and wrapping at SEED_COUNT. If now's seed is 100,
// seed 100 gives now itself, and with 65536 seeds seed 97 is 65533 seconds away.
time_t next_time_with_seed(time_t now, uint16_t seed) {
    const uint32_t wait = (static_cast<uint32_t>(seed) - seed_from_time(now)) & SEED_MASK;
    return now + static_cast<time_t>(wait);
}

// The text is worked out here rather than by gmtime_r and strftime, which
// cost more than the rest of a long listing where the C library formats
// in JavaScript (the playground's module).
std::string seed_time_text(time_t now, uint16_t seed) {
    const auto when = static_cast<int64_t>(next_time_with_seed(now, seed));
    // Rounds down for times before 1970, where plain division would round toward zero. For -1 this
    // gives day -1, and the next line second 86399, which is 23:59:59.
    const int64_t day = (when >= 0 ? when : when - (SECONDS_A_DAY - 1)) / SECONDS_A_DAY;
    const int64_t second = when - day * SECONDS_A_DAY;
    // Days since 0000-03-01 in eras of 400 years, each 146,097 days.
    const int64_t shifted = day + 719468;
    // Rounded down in the same way, so that of_era lies between 0 and 146096 for negative days
    // too.
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t of_era = shifted - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year. For 1970-01-01, of_era is
    // 135080, less 92 plus 3 is 134991, and the year of the era is 369.
    const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    // Day of the year counted from 1 March, so a leap day comes last and shifts no other month.
    // The same date gives 135080 - 134774 = 306.
    const int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Five months from March on have 153 days, which this formula spreads over them. Day 306 gives
    // 1532 / 153 = 10, which is January.
    const int64_t march_month = (5 * of_year + 2) / 153;  // March is 0
    const int64_t month = march_month < 10 ? march_month + 3 : march_month - 9;
    // January and February belong to the year that began the March before, hence the added one:
    // 369 + 1600 + 1 = 1970.
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) {
        return "";  // what gmtime_r cannot break down
    }
    const int64_t fields[] = {month, of_year - (153 * march_month + 2) / 5 + 1, second / 3600,
                              second / 60 % 60, second % 60};
    std::string text = std::to_string(year);
    // The separator at i goes before field i: a hyphen before month and day, a space before the
    // hour, colons before minutes and seconds.
    const char separators[] = "-- ::";
    for (size_t i = 0; i < std::size(fields); ++i) {
        text += separators[i];
        // Each field is below 100, so two digits suffice, and 7 comes out as 07.
        text += static_cast<char>('0' + fields[i] / 10);
        text += static_cast<char>('0' + fields[i] % 10);
    }
    return text;
}

std::string reproduce_command(const PreviewCommand& preview, uint16_t seed) {
    std::string command = shell_word(preview.checker) + " --preview " + std::to_string(seed) + " ";
    // Quoting does not stop a leading hyphen from being read as an option. For seed 7 and the file
    // -x.txt, the command ends in --preview 7 -- -x.txt. Standard input's name is exempt because
    // it is meant to be read specially.
    if (preview.file.starts_with('-') && preview.file != STANDARD_INPUT_NAME) {
        command += "-- ";  // a name, not an option
    }
    return command + shell_word(preview.file);
}

void write_report(const CheckResult& result, const char* file_name, const PreviewCommand& preview,
                  FILE* out) {
    for_each_finding(*result.report, [&](const Finding& finding) {
        const bool error = finding.severity == Severity::ERROR;
        write_line(file_name, finding.line, error ? "error" : "warning", finding.text, out);
        // The ending decides on a note, not the severity. The note repeats the finding's file and
        // line, so it can be read alone.
        if (finding.ending != Ending::NONE) {
            write_line(file_name, finding.line, "note",
                       note_text(finding, *result.runs, result.now, preview), out);
        }
    });
    // The store and the trace are read here only when there are stats.
    if (result.stats) {
        write_stats(*result.store, *result.trace, *result.stats, file_name, out);
    }
}

// Reads nothing but result.report, since the replay's figures are needed only for notes.
void write_findings(const CheckResult& result, const char* file_name, FILE* out) {
    for_each_finding(*result.report, [&](const Finding& finding) {
        write_line(file_name, finding.line,
                   finding.severity == Severity::ERROR ? "error" : "warning", finding.text, out);
    });
}

void write_summary(const CheckResult& result, const char* file_name, FILE* out) {
    const PhraseStore& store = *result.store;
    const CheckReport& report = *result.report;
    std::fprintf(out,
                 "%s: %d/%d classes, %d/%d templates, %d/%d words; %d error%s, %d warning%s; "
                 "%u of %u runs fail\n",
                 file_name, store.class_count, MAX_CLASSES, store.phrase_count, MAX_PHRASES,
                 store.word_count, MAX_WORDS, report.errors, report.errors == 1 ? "" : "s",
                 report.warnings, report.warnings == 1 ? "" : "s", result.runs->failing_runs,
                 SEED_COUNT);
}

void dump_store(const PhraseStore& store, FILE* out) {
    std::fputs("\n\nTALKMILL!\n\n", out);
    std::fputs("Debug data\n", out);
    std::fprintf(out, "Number of classes:\t%d\n", store.class_count);
    std::fprintf(out, "Number of phrases:\t%d\n", store.phrase_count);
    std::fputs("\nClasses:\n", out);
    for (int16_t k = 0; k < store.class_count; ++k) {
        const int16_t count = store.class_word_counts[k];
        // A class's words lie side by side in the store: start 3 and count 2 mean words 3 and 4.
        const int16_t start = store.class_starts[k];
        const std::string_view name = store.class_names[k];
        // Names and words are views with no promised terminator, so the precision bounds what is
        // read.
        std::fprintf(out, "Class name [%.*s] Number of words[%d]\n", static_cast<int>(name.size()),
                     name.data(), count);
        for (int16_t j = 0; j < count; ++j) {
            const std::string_view word = store.words[start + j];
            std::fprintf(out, "\t%.*s\n", static_cast<int>(word.size()), word.data());
        }
    }
}

bool flush_output(FILE* out, FILE* err) {
    // fflush tells only of the bytes still buffered, while ferror also catches a write that failed
    // earlier, so both are needed before the output counts as complete.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::fprintf(err, "talkmill-check: cannot write standard output: %s\n",
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace talkmill
