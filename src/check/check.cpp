// The checker's findings. Templates are walked with the expansion's own
// template syntax and class lookup, so the checker and the program agree.
#include "check/check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <thread>
#include <unordered_map>

#include "driver/messages.h"
#include "generation/phrase_run.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

// Where the warning about a file without templates goes, as no line of its own causes it.
constexpr uint32_t FIRST_LINE = 1;

// Adds findings to the report and keeps its error and warning counts in step with the list, so
// findings should be added only through here.
class Findings {
  public:
    explicit Findings(CheckReport& report) : report_(report) {}
    void error(uint32_t line, std::string text) {
        report_.findings.push_back({line, Severity::ERROR, std::move(text)});
        ++report_.errors;
    }
    void warning(uint32_t line, std::string text) {
        report_.findings.push_back({line, Severity::WARNING, std::move(text)});
        ++report_.warnings;
    }

  private:
    CheckReport& report_;
};

std::string bracketed(std::string_view name) { return "[" + std::string(name) + "]"; }

// Shared by check_templates and write_runs, so that a fault reads the same in the findings and in
// the notes on runs. The name is not used for a missing bracket, so callers may leave it empty.
std::string failure_text(ExpansionFault fault, int16_t phrase, std::string_view name) {
    const std::string where = " in phrase " + std::to_string(phrase);
    return fault == ExpansionFault::MISSING_BRACKET ? "missing ]" + where
                                                    : "unknown class " + bracketed(name) + where;
}

const char* kind_name(RecordKind kind, bool skipped) {
    switch (kind) {
        case RecordKind::COMMENT:
            return "comment";
        case RecordKind::CLASS_HEADER:
            return "class header";
        case RecordKind::PHRASE:
            return "phrase";
        case RecordKind::WORD:
            return skipped ? "skipped word" : "word";
    }
    return "";
}

// Lists the kinds of a cut line's pieces; a run of more than two of a kind
// is counted, so that a line of megabytes gives a line of text.
std::string piece_kinds(const CutLine& cut, bool skipped) {
    // Pieces WORD, WORD, WORD, PHRASE, PHRASE give "3 words, phrase, phrase": a run of three is
    // counted, a run of two is written out.
    constexpr size_t LISTED_RUN = 2;
    std::string kinds;
    for (size_t i = 0; i < cut.pieces.size();) {
        const RecordKind kind = cut.pieces[i];
        const std::string name = kind_name(kind, skipped);
        size_t run = 1;
        while (i + run < cut.pieces.size() && cut.pieces[i + run] == kind) {
            ++run;
        }
        const auto add = [&kinds](const std::string& text) {
            kinds += (kinds.empty() ? "" : ", ") + text;
        };
        if (run > LISTED_RUN) {
            add(std::to_string(run) + " " + name + "s");
        } else {
            for (size_t j = 0; j < run; ++j) {
                add(name);
            }
        }
        // Words are skipped only until a class header opens a class, so with skipped set, WORD,
        // CLASS_HEADER, WORD gives "skipped word, class header, word". The flag changes after the
        // run is named, which is in time because a run holds a single kind.
        skipped = skipped && kind != RecordKind::CLASS_HEADER;
        i += run;
    }
    return kinds;
}

// One warning for each line in lines, however many records of it are there.
void warn_per_line(const std::vector<uint32_t>& lines, const char* text, Findings& findings) {
    // Compares only neighbours, so equal lines must stand together: 4, 4, 7 gives two warnings.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || lines[i] != lines[i - 1]) {
            findings.warning(lines[i], text);
        }
    }
}

void check_reading(const PhraseStore& store, const LoadTrace& trace, Findings& findings) {
    warn_per_line(trace.skipped_word_lines, "word line before the first class header is skipped",
                  findings);
    warn_per_line(trace.zero_byte_lines, "zero byte: the rest of the record is dropped", findings);
    // Without any class no word has a home, so the largest line number makes every cut line count
    // as before the first header. The line of the first header itself is included in the test
    // below, since pieces ahead of the header on it are skipped too.
    const uint32_t first_header = store.class_count > 0 ? trace.class_lines[0] : UINT32_MAX;
    for (const CutLine& cut : trace.cut_lines) {
        if (cut.pieces.size() < 2) {
            continue;  // a last line of exactly one record's length, not cut
        }
        findings.warning(cut.line, "line of " + std::to_string(cut.length) + " bytes is cut into " +
                                       std::to_string(cut.pieces.size()) +
                                       " records: " + piece_kinds(cut, cut.line <= first_header));
    }
    if (trace.bytes_after_end_mark) {
        findings.warning(trace.end_mark_line, "bytes after the end mark 0x1A are ignored");
    }
}

// Walks every template once, as the expansion would; marks the classes reached.
void check_templates(const PhraseStore& store, const LoadTrace& trace, Findings& findings,
                     std::array<bool, MAX_CLASSES>& reached) {
    // Templates name the same few classes again and again: look each name up once.
    std::unordered_map<std::string_view, std::optional<ClassWindow>> windows;
    // Kept per name because suggest_class compares the name with the classes one by one, and many
    // templates may share a misspelling.
    std::unordered_map<std::string_view, std::string> hints;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        const uint32_t line = trace.phrase_lines[static_cast<size_t>(i)];
        // The names already reported for this template: a name repeated in it gives one finding,
        // while another template with the same name gets its own.
        std::vector<std::string_view> reported;
        std::string_view rest = store.phrases[i];
        while (!rest.empty()) {
            const TemplatePiece piece = next_piece(rest);
            // Nothing after an unclosed bracket can be split into pieces, so the walk of this
            // template ends here. An unknown class does not end it, so several unknown names in
            // one template are each reported.
            if (piece.kind == PieceKind::UNCLOSED) {
                findings.error(line, failure_text(ExpansionFault::MISSING_BRACKET, i, {}));
                break;
            }
            if (piece.kind != PieceKind::PLACEHOLDER ||
                std::find(reported.begin(), reported.end(), piece.text) != reported.end()) {
                continue;
            }
            auto known = windows.find(piece.text);
            if (known == windows.end()) {
                known = windows.emplace(piece.text, find_class(store, piece.text)).first;
            }
            const std::optional<ClassWindow> window = known->second;
            if (window && store.class_word_counts[window->index] > 0) {
                reached[static_cast<size_t>(window->index)] = true;
                continue;
            }
            reported.push_back(piece.text);
            if (window) {
                // An empty class counts as reached, or check_classes would also warn that no
                // template names it.
                reached[static_cast<size_t>(window->index)] = true;
                findings.warning(line, "class " + bracketed(piece.text) + " has no words: phrase " +
                                           std::to_string(i) + " prints nothing in its place");
                continue;
            }
            auto hint = hints.find(piece.text);
            if (hint == hints.end()) {
                hint = hints.emplace(piece.text, suggest_class(store, piece.text)).first;
            }
            findings.error(line, failure_text(ExpansionFault::UNKNOWN_CLASS, i, piece.text) +
                                     (hint->second.empty()
                                          ? ""
                                          : "; did you mean " + bracketed(hint->second) + "?"));
        }
    }
}

// Relies on reached as check_templates filled it, so it must run after that.
void check_classes(const PhraseStore& store, const LoadTrace& trace, Findings& findings,
                   const std::array<bool, MAX_CLASSES>& reached) {
    for (int16_t k = 0; k < store.class_count; ++k) {
        const std::string_view name = store.class_names[k];
        const uint32_t line = trace.class_lines[static_cast<size_t>(k)];
        const auto first = find_class(store, name);
        // The lookup by name returns the first class of that name, so a smaller index than k means
        // that this one is hidden. Such a class gets this warning only, not the one about being
        // unnamed as well.
        if (first && first->index < k) {
            findings.warning(line, "class " + bracketed(name) +
                                       " has the same name as the class on line " +
                                       std::to_string(trace.class_lines[first->index]) +
                                       ": templates never reach it");
        } else if (!reached[static_cast<size_t>(k)]) {
            findings.warning(line, "no template names class " + bracketed(name));
        }
    }
}

// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Blanks are dropped at the ends only: " Time" equals "time", but "my time" differs from "mytime".
bool same_but_case_and_blanks(std::string_view a, std::string_view b) {
    constexpr std::string_view BLANKS = " \t";
    const auto trim = [BLANKS](std::string_view s) {
        const size_t start = s.find_first_not_of(BLANKS);
        // A text of blanks only has no first character to cut from, and substr with npos would
        // throw.
        if (start == std::string_view::npos) {
            return std::string_view{};
        }
        return s.substr(start, s.find_last_not_of(BLANKS) - start + 1);
    };
    a = trim(a);
    b = trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

// The edit distance of a and b when it is at most MAX_HINT_DISTANCE; more otherwise.
size_t bounded_distance(std::string_view a, std::string_view b) {
    constexpr size_t TOO_FAR = MAX_HINT_DISTANCE + 1;
    // Each edit changes the length by at most one, so the difference in length is a lower bound of
    // the distance.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > MAX_HINT_DISTANCE) {
        return TOO_FAR;
    }
    // Two rows of the edit distance table are enough: previous is for the first i - 1 characters
    // of a, current for the first i. Values are capped at TOO_FAR, as larger ones need not be told
    // apart.
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = std::min(j, TOO_FAR);
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // Cells further than TOO_FAR from the diagonal cannot hold a small distance, so only a
        // band is filled. If MAX_HINT_DISTANCE were 2, TOO_FAR would be 3 and row 5 would cover
        // columns 2 to 8, or up to the end of b.
        const size_t low = i > TOO_FAR ? i - TOO_FAR : 1;
        const size_t high = std::min(b.size(), i + TOO_FAR);
        // The cell left of the band is read by the first step of the loop and by the next row. At
        // column 0 it is the cost of deleting i characters; elsewhere it must be overwritten,
        // since the swapped row still holds values of an older one.
        current[low - 1] = low == 1 ? std::min(i, TOO_FAR) : TOO_FAR;
        size_t best = current[low - 1];
        for (size_t j = low; j <= high; ++j) {
            const size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({replace, previous[j] + 1, current[j - 1] + 1, TOO_FAR});
            best = std::min(best, current[j]);
        }
        // The next row's band reaches one column further and reads this cell from above, so it
        // must not keep an old value.
        if (high < b.size()) {
            current[high + 1] = TOO_FAR;
        }
        // The smallest value of a row never falls in later rows, so once it reaches TOO_FAR the
        // result is settled.
        if (best >= TOO_FAR) {
            return TOO_FAR;
        }
        std::swap(previous, current);
    }
    // After the last swap previous holds the final row. The length check at the top ensures that
    // its last column lies inside the band.
    return previous[b.size()];
}

// Claims that all bytes were written, so that the stream sees no short write and reports no error.
ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

constexpr size_t REPLAY_BUFFER_SIZE = 1024;

// Hands what a replayed run printed on to the stream behind the sink.
bool drain_to_stream(OutputSink& sink) {
    // The sink's owner must be the FILE that replay_run put there. The size is reset even after a
    // failed write, so the buffer can be filled again, and only the return value tells of the
    // failure.
    const bool written =
        std::fwrite(sink.data, 1, sink.size, static_cast<FILE*>(sink.owner)) == sink.size;
    sink.size = 0;
    return written;
}

}  // namespace

std::string suggest_class(const PhraseStore& store, std::string_view name) {
    std::string best;
    // Starts one past the largest distance allowed, so a candidate must be within it to be taken.
    // The strict comparison below keeps the first of equally near classes, and a rank of 0 ends
    // the search, as nothing can beat it.
    size_t best_rank = MAX_HINT_DISTANCE + 1;
    for (int16_t k = 0; k < store.class_count && best_rank > 0; ++k) {
        const std::string_view candidate = store.class_names[k];
        size_t rank =
            same_but_case_and_blanks(name, candidate) ? 0 : bounded_distance(name, candidate);
        // A distance as large as the longer name means that nothing of it was kept: "ab" and "cd"
        // are 2 apart with length 2 and are refused, while "cat" and "cot" are 1 apart with length
        // 3 and pass.
        if (rank >= std::max(name.size(), candidate.size())) {
            rank = MAX_HINT_DISTANCE + 1;  // short names a letter or two apart are not alike
        }
        if (rank < best_rank) {
            best_rank = rank;
            best = candidate;
        }
    }
    return best;
}

// Findings about the reading are given even when the load failed; the checks of templates and
// classes run only after a load without a fault.
CheckReport check_loaded(const PhraseStore& store, const LoadTrace& trace, LoadResult load) {
    CheckReport report;
    Findings findings(report);
    check_reading(store, trace, findings);
    if (load.fault != LoadFault::NONE) {
        findings.error(static_cast<uint32_t>(load.line), load_fault_text(load).data());
    } else {
        std::array<bool, MAX_CLASSES> reached{};
        check_templates(store, trace, findings, reached);
        check_classes(store, trace, findings, reached);
        if (store.phrase_count == 0) {
            findings.warning(FIRST_LINE, "no templates: every phrase is empty");
        }
    }
    // The sort is stable, so findings on one line stay in the order of the passes: reading, then
    // templates, then classes.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return report;
}

void write_findings(const CheckReport& report, const char* file_name, FILE* out) {
    for (const Finding& finding : report.findings) {
        std::fprintf(out, "%s:%u: %s: ", file_name, finding.line,
                     finding.severity == Severity::ERROR ? "error" : "warning");
        // Written by its length, so the text, which may quote names from the checked file, is
        // never taken as a format.
        std::fwrite(finding.text.data(), 1, finding.text.size(), out);
        std::fputc('\n', out);
    }
}

// Opens a stream through fopencookie that accepts and drops what is written. It returns null when
// the stream cannot be made; otherwise the caller closes it.
FILE* open_sink() {
    FILE* sink =
        fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, discard, nullptr, nullptr});
    if (sink != nullptr) {
        std::setvbuf(sink, nullptr, _IONBF, 0);  // unbuffered: nothing is copied to be thrown away
    }
    return sink;
}

// Runs one seed through run_phrases with a small buffer on the stack, which drain_to_stream
// empties into sink.
ExpansionResult replay_run(const PhraseStore& store, uint16_t seed, FILE* sink) {
    std::array<char, REPLAY_BUFFER_SIZE> buffer;
    OutputSink out{buffer.data(), 0, buffer.size(), drain_to_stream, sink};
    const ExpansionResult result = run_phrases(store, seed, out);
    // Hands on what is still in the buffer after the run. This call must come first in the
    // condition, so that it happens after a faulty run too; a fault of the run itself then takes
    // precedence over a failed write.
    if (!drain_to_stream(out) && result.fault == ExpansionFault::NONE) {
        return {ExpansionFault::WRITE_FAILED, 0, {}};
    }
    return result;
}

// Splits the seeds into one range per thread. Each thread writes only to its own tally, so no lock
// is needed, and the tallies are added up after all threads have ended.
RunsReport replay_all_runs(const PhraseStore& store) {
    // A template's walk does not depend on the draws, so each template that
    // fails always fails the same way: its index tells the failures apart.
    struct Tally {
        std::array<uint32_t, MAX_PHRASES> runs{};
        std::array<ExpansionResult, MAX_PHRASES> results{};
    };
    // hardware_concurrency may return 0 when the number is not known, so at least one thread is
    // used.
    const unsigned threads =
        std::clamp(std::thread::hardware_concurrency(), 1U, MAX_REPLAY_THREADS);
    // Sized before the first thread starts and not resized after, because the threads hold
    // references to its elements.
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        // Multiplying before dividing leaves no gap or overlap: 10 seeds over 3 threads would give
        // 0 to 2, 3 to 5 and 6 to 9. The bounds and the tally's reference are captured now, as t
        // changes while the threads run.
        workers.emplace_back([&store, &tally = tallies[t], first = SEED_COUNT * t / threads,
                              last = SEED_COUNT * (t + 1) / threads] {
            FILE* sink = open_sink();
            for (uint32_t seed = first; seed < last; ++seed) {
                const ExpansionResult result = replay_run(store, static_cast<uint16_t>(seed), sink);
                if (result.fault != ExpansionFault::NONE) {
                    ++tally.runs[static_cast<size_t>(result.phrase)];
                    tally.results[static_cast<size_t>(result.phrase)] = result;
                }
            }
            std::fclose(sink);
        });
    }
    // The tallies may be read only once all threads are done.
    for (std::thread& worker : workers) {
        worker.join();
    }
    RunsReport report;
    for (size_t phrase = 0; phrase < MAX_PHRASES; ++phrase) {
        uint32_t runs = 0;
        const ExpansionResult* result = nullptr;
        for (const Tally& tally : tallies) {
            runs += tally.runs[phrase];
            // Any thread's result will do, since a template fails the same way in each run that it
            // ends.
            result = tally.runs[phrase] > 0 ? &tally.results[phrase] : result;
        }
        if (result != nullptr) {
            report.failing_runs += runs;
            report.failures.push_back(
                {result->fault, result->phrase, std::string(result->name), runs});
        }
    }
    // Puts the template that ends the most runs first; the stable sort leaves equal counts in
    // template order.
    std::stable_sort(report.failures.begin(), report.failures.end(),
                     [](const RunFailure& a, const RunFailure& b) { return a.runs > b.runs; });
    return report;
}

void write_runs(const RunsReport& runs, const LoadTrace& trace, LoadResult load,
                const char* file_name, FILE* out) {
    // A file that does not load ends the run of every seed, so the totals need no replay and runs
    // is not read.
    if (load.fault != LoadFault::NONE) {
        std::fprintf(out, "runs: %u of %u fail\n", SEED_COUNT, SEED_COUNT);
        std::fprintf(out, "%s:%u: note: ends %u runs: %s\n", file_name,
                     static_cast<uint32_t>(load.line), SEED_COUNT, load_fault_text(load).data());
        return;
    }
    std::fprintf(out, "runs: %u of %u fail\n", runs.failing_runs, SEED_COUNT);
    for (const RunFailure& failure : runs.failures) {
        const std::string text = failure_text(failure.fault, failure.phrase, failure.name);
        std::fprintf(out, "%s:%u: note: ends %u runs: ", file_name,
                     trace.phrase_lines[static_cast<size_t>(failure.phrase)], failure.runs);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fputc('\n', out);
    }
}

}  // namespace talkmill
