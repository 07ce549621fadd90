// The stats as text lines after the findings.
#include "check/output/stats_report.h"

#include <string>

#include "check/analysis/findings.h"

namespace talkmill {

namespace {

// Writes the figures of a RunStats as text: totals first, then the templates printed most and
// least, those never printed, and the classes whose words come up least evenly. The counting is
// done beforehand; here the lists are picked by calls such as most_printed, and each entry is tied
// to its line of the phrase file through the LoadTrace. The lists hold indexes into the store, the
// trace and the stats alike, so all three must come from the same load.
const char* plural(uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

void write_stats(const PhraseStore& store, const LoadTrace& trace, const RunStats& stats,
                 const char* file_name, FILE* out) {
    std::fprintf(out, "stats: %u of %u runs complete, %u distinct output%s\n", stats.complete_runs,
                 SEED_COUNT, stats.distinct_outputs, plural(stats.distinct_outputs));
    // With no complete run there is no longest or shortest output to name.
    if (stats.complete_runs > 0) {
        std::fprintf(out,
                     "stats: longest output %llu bytes (seed %u), shortest %llu bytes (seed %u)\n",
                     static_cast<unsigned long long>(stats.longest.bytes), stats.longest.seed,
                     static_cast<unsigned long long>(stats.shortest.bytes), stats.shortest.seed);
    }
    const auto write_templates = [&](const char* title, const std::vector<int16_t>& list) {
        if (list.empty()) {
            return;
        }
        std::fprintf(out, "stats: %s\n", title);
        for (const int16_t t : list) {
            const TemplateStats& figures = stats.templates[static_cast<size_t>(t)];
            std::fprintf(
                out, "%s:%llu: note: phrase %d printed %u time%s in %u run%s\n", file_name,
                static_cast<unsigned long long>(trace.phrase_lines[static_cast<size_t>(t)]), t,
                figures.prints, plural(figures.prints), figures.runs, plural(figures.runs));
        }
    };
    write_templates("most printed templates", most_printed(stats, STATS_LISTED));
    // Templates without a print are left out of this list, so it never overlaps the loop below.
    write_templates("least printed templates", least_printed(stats, STATS_LISTED));
    for (const int16_t t : unprinted_templates(stats)) {
        std::fprintf(out, "%s:%llu: note: no run prints phrase %d\n", file_name,
                     static_cast<unsigned long long>(trace.phrase_lines[static_cast<size_t>(t)]),
                     t);
    }
    const std::vector<ClassSpread> uneven = uneven_classes(store, stats, STATS_LISTED);
    if (!uneven.empty()) {
        // Two words printed 3 and 1 times have a spread of (2 * 10 - 16) / (16 * 1) = 0.25.
        std::fprintf(out, "stats: most unevenly printed classes (spread 0 even, 1 one word)\n");
    }
    for (const ClassSpread& spread : uneven) {
        const std::string name = bracketed(store.class_names[spread.index]);
        std::fprintf(
            out, "%s:%llu: note: class ", file_name,
            static_cast<unsigned long long>(trace.class_lines[static_cast<size_t>(spread.index)]));
        // Written by its length, so that a zero byte in the name would not end it early.
        std::fwrite(name.data(), 1, name.size(), out);
        std::fprintf(out, ": %d words printed %llu time%s, %u to %u each, spread %.3g\n",
                     store.class_word_counts[spread.index],
                     static_cast<unsigned long long>(spread.prints), plural(spread.prints),
                     spread.fewest, spread.most, spread.spread);
    }
}

}  // namespace talkmill
