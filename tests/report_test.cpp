// The text report's notes: the time a seed comes again, and the command
// that previews a run.
#include "check/output/report.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

namespace talkmill {
namespace {

TEST(Report, NextTimeWithSeed) {
    constexpr time_t NOW = 1797958800;  // 2026-12-22 17:00:00 UTC, seed 44176
    struct Case {
        uint16_t seed;
        time_t when;
        const char* text;
    };
    const Case cases[] = {
        {44176, NOW, "2026-12-22 17:00:00"},
        {44177, NOW + 1, "2026-12-22 17:00:01"},
        {44175, NOW + 65535, "2026-12-23 11:12:15"},
        {0, NOW + 65536 - 44176, "2026-12-22 22:56:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_time_with_seed(NOW, c.seed), c.when) << c.seed;
        EXPECT_EQ(seed_time_text(NOW, c.seed), c.text) << c.seed;
    }
}

// The time of a seed at its own second, across the turns of days, months,
// years, leap days and centuries, and past the four-digit years.
TEST(Report, SeedTimeTextAcrossTheCalendar) {
    struct Case {
        time_t now;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"},
        {951868799, "2000-02-29 23:59:59"},
        {951868800, "2000-03-01 00:00:00"},
        {1709164800, "2024-02-29 00:00:00"},
        {4107542399, "2100-02-28 23:59:59"},
        {4107542400, "2100-03-01 00:00:00"},
        {1830297599, "2027-12-31 23:59:59"},
        {1830297600, "2028-01-01 00:00:00"},
        {253402300799, "9999-12-31 23:59:59"},
        {253402300800, "10000-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seed_time_text(c.now, static_cast<uint16_t>(c.now & 0xFFFF)), c.text) << c.now;
    }
}

// Of the templates whose first fault one finding is, the next run named is
// the one the fewest seeds from the first seed on, counting on past 65535 to 0.
TEST(Report, EndedRunsNameTheNearestSeedAfterTheFirst) {
    struct Case {
        uint16_t first_seed;
        std::vector<uint16_t> next_seeds;  // of phrases 0, 1 ...
        uint16_t nearest;
    };
    const Case cases[] = {
        {65286, {3}, 3},
        {65286, {65285}, 65285},
        {65286, {65000, 3}, 3},
        {65286, {3, 65535}, 65535},
        {65286, {65286, 0}, 65286},
        {0, {65535, 7}, 7},
        {44176, {44175, 44177}, 44177},
    };
    for (const Case& c : cases) {
        auto runs = std::make_unique<RunsReport>();
        Finding finding;
        finding.ending = Ending::FIRST_FAULT;
        for (size_t phrase = 0; phrase < c.next_seeds.size(); ++phrase) {
            runs->runs_ended[phrase] = 2;
            runs->next_seed[phrase] = c.next_seeds[phrase];
            if (phrase > 0) {
                finding.more_phrases.push_back(static_cast<int16_t>(phrase));
            }
        }
        const EndedRuns ended = ended_runs(finding, *runs, c.first_seed);
        EXPECT_EQ(ended.count, 2 * c.next_seeds.size()) << c.first_seed;
        EXPECT_EQ(ended.next_seed, c.nearest) << c.first_seed << " " << c.next_seeds[0];
    }
}

// The command is read back by a shell as the checker and the file it was given.
TEST(Report, PreviewCommandQuotesWhatAShellWouldRead) {
    struct Case {
        PreviewCommand preview;
        const char* command;
    };
    const Case cases[] = {
        {{"talkmill-check", "talkmill.dat"}, "talkmill-check --preview 7 talkmill.dat"},
        {{"../build/talkmill-check", "data/a_b-c,d+e@f%g:h.dat"},
         "../build/talkmill-check --preview 7 data/a_b-c,d+e@f%g:h.dat"},
        {{"talkmill-check", "my data.dat"}, "talkmill-check --preview 7 'my data.dat'"},
        {{"talkmill-check", "it's.dat"}, "talkmill-check --preview 7 'it'\\''s.dat'"},
        {{"talkmill-check", "$HOME/*.dat"}, "talkmill-check --preview 7 '$HOME/*.dat'"},
        {{"talkmill-check", "~/a=b.dat"}, "talkmill-check --preview 7 '~/a=b.dat'"},
        {{"talkmill-check", "-x.dat"}, "talkmill-check --preview 7 -- -x.dat"},
        {{"talkmill-check", "-"}, "talkmill-check --preview 7 -"},
        {{"talkmill-check", ""}, "talkmill-check --preview 7 ''"},
        {{"/opt/my tools/talkmill-check", "a.dat"},
         "'/opt/my tools/talkmill-check' --preview 7 a.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reproduce_command(c.preview, 7), c.command) << c.preview.file;
    }
}

}  // namespace
}  // namespace talkmill
