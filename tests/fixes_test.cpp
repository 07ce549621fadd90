// Quick fixes and their diffs: each kind of fix on small files, the files no
// fix may touch, and talkmill-check --fix and --diff run as built.
#include "check/edits/fixes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/edits/unified_diff.h"
#include "edit_models.h"
#include "test_support.h"

namespace talkmill {
namespace {

using namespace std::string_literals;
using test::RunResult;
using test::TempDir;

// Given to the runs of the checker as their clock, so that what it prints cannot depend on when
// the tests are run.
const std::string CLOCK = "2026-12-22 17:00:00";

// One file and what the fixes should make of it. Where no fix is expected, fixed repeats bytes and
// titles is empty, so a case also proves that nothing was offered.
struct FixCase {
    const char* about;
    std::string bytes;
    std::string fixed;   // what the fixes make of bytes
    std::string titles;  // each fix's title, on a line of its own
};

std::string repeated(std::string_view text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// A template line of 498 bytes whose ten did-you-mean fixes would make it 508:
// its last 9 bytes would be a header of their own, taking [place]'s words.
const std::string LONG_DID_YOU_MEAN = "*place\nharbour\n?" + repeated("[plac]", 10) +
                                      std::string(428, 'z') +
                                      "*evilname\nquay\npier\n?[place] end\n";
// One byte shorter than the template line above, and without the header at its end: 1 + 60 + 427 =
// 488 bytes. The ten fixes add a byte each and bring it to 498, which still fits one record, so
// they are offered.
const std::string SHORTER_DID_YOU_MEAN =
    "*place\nharbour\n?" + repeated("[plac]", 10) + std::string(427, 'z') + "\n";
const std::string SHORTER_DID_YOU_MEAN_FIXED =
    "*place\nharbour\n?" + repeated("[place]", 10) + std::string(427, 'z') + "\n";
// The template is 1 + 490 + 7 = 498 bytes, so the missing ] would make it 499. That fills a record
// and leaves the line feed to be read on its own, as in CUT_BLANK, so no fix is expected. The next
// constant has one x less and ends at 498 with its ], the longest line the cases let a fix make.
const std::string UNCLOSED_498 = "*animal\nw\n?" + std::string(490, 'x') + "[animal\n";
const std::string UNCLOSED_497 = "*animal\nw\n?" + std::string(489, 'x') + "[animal\n";
const std::string UNCLOSED_497_FIXED = "*animal\nw\n?" + std::string(489, 'x') + "[animal]\n";
// A line of 1 + 480 = 481 bytes that fits a record as it stands. Eighty fixes of one byte each
// would make it 561, well past the 499 of a record, so none is offered.
const std::string EIGHTY_PLAC = "*place\nharbour\n?" + repeated("[plac]", 80) + "\n";
// A template of 499 bytes and the rest of its line, a header.
const std::string CUT_TEMPLATE = "*place\nharbour\n?[plac]" + std::string(492, 'z') + "*other\nw\n";
// The 499 bytes of v fill a record, so the line feed after them is read as a record of its own. It
// looks like a blank line but is the end of the word's line, and no ; may be put there.
const std::string CUT_BLANK = "*a\nw\n?[a]\n*b\n" + std::string(499, 'v') + "\n";

// Each fix kind, where its mend is clear and where it is not: then the file
// stays as it is.
const std::vector<FixCase> FIX_CASES = {
    {"did-you-mean, every placeholder of the template", "?[Noun] and [Noun]\n*noun\nx\n",
     "?[noun] and [noun]\n*noun\nx\n", "replace [Noun] with [noun]\n"},
    {"did-you-mean of a blank-ended placeholder", "?[noun ]\n*noun\nx\n", "?[noun]\n*noun\nx\n",
     "replace [noun ] with [noun]\n"},
    {"did-you-mean in a later template only", "?a\n?[verbs] [x]\n*verb\nv\n*x\ny\n",
     "?a\n?[verb] [x]\n*verb\nv\n*x\ny\n", "replace [verbs] with [verb]\n"},
    {"did-you-mean with two candidates as close", "?[cit]\n*cat\nx\n*cot\ny\n",
     "?[cit]\n*cat\nx\n*cot\ny\n", ""},
    {"an unknown class with no hint", "?[xyz]\n*noun\nx\n", "?[xyz]\n*noun\nx\n", ""},
    {"a blank-ended class name, header and templates", "?[ place] [place ]\n* place\nx\n",
     "?[place] [place ]\n*place\nx\n",
     "trim the blanks of class name [ place], here and in the templates\n"},
    {"a blank-ended class name that templates miss", "?[place]\n*place \nx\n",
     "?[place]\n*place\nx\n", "trim the blanks of class name [place ]\n"},
    {"a blank-ended name that would become another class's", "?[a]\n*a \nw\n*a\nv\n",
     "?[a]\n*a \nw\n*a\nv\n", ""},
    {"a blank-ended hint: the header's fix, not the placeholder's", "?[X]\n*x \nw\n",
     "?[X]\n*x\nw\n", "trim the blanks of class name [x ]\n"},
    {"a blank line in a class", "?[a]\n*a\nw\n\nv\n", "?[a]\n*a\nw\n;\nv\n",
     "put ; on the blank line\n"},
    {"a blank line ended by a carriage return", "?[a]\r\n*a\r\nw\r\n\r\nv\r\n",
     "?[a]\r\n*a\r\nw\r\n;\r\nv\r\n", "put ; on the blank line\n"},
    {"blank lines beyond those listed", "?[a]\n*a\n\n\n\nw\n\n\n", "?[a]\n*a\n;\n;\n;\nw\n;\n;\n",
     "put ; on the blank line\nput ; on the blank line\nput ; on the blank line\n"
     "put ; on the 2 blank lines\n"},
    {"a blank line before the first header is no word", "\n?[a]\n*a\nw\n", "\n?[a]\n*a\nw\n", ""},
    {"a byte order mark", "\xEF\xBB\xBF;c\n?[a]\n*a\nw\n", ";c\n?[a]\n*a\nw\n",
     "remove the byte order mark\n"},
    {"a byte order mark before the header a template names", "\xEF\xBB\xBF*a\nw\n?[a]\n",
     "*a\nw\n?[a]\n", "remove the byte order mark\n"},
    {"a missing ] at the end of the template", "?an [animal\n*animal\nw\n",
     "?an [animal]\n*animal\nw\n", "add ] after [animal\n"},
    {"a missing ] before trailing blanks", "?an [animal \n*animal\nw\n",
     "?an [animal] \n*animal\nw\n", "add ] after [animal\n"},
    {"a missing ] whose name is no class", "?an [anim\n*animal\nw\n", "?an [anim\n*animal\nw\n",
     ""},
    {"a missing ] before a full stop, where the name is a class's", "?an [animal.\n*animal\nw\n",
     "?an [animal].\n*animal\nw\n", "add ] after [animal\n"},
    {"a missing ] before a comma, the rest of the template kept",
     "?Meet me at [time, then\n*time\nnoon\n", "?Meet me at [time], then\n*time\nnoon\n",
     "add ] after [time\n"},
    {"a missing ] before a full stop, where a longer name is a class too",
     "?[time.x\n*time\nnoon\n*time.x\nlater\n", "?[time.x]\n*time\nnoon\n*time.x\nlater\n",
     "add ] after [time.x\n"},
    {"a missing ] before a full stop, where the name is no class", "?[tim.\n*time\nnoon\n",
     "?[tim.\n*time\nnoon\n", ""},
    {"a missing ] with a longer class name", "?[a b\n*a\nw\n*a b\nv\n", "?[a b]\n*a\nw\n*a b\nv\n",
     "add ] after [a b\n"},
    {"a name run into the next placeholder", "?[adj [noun]\n*adj\nx\n*noun\ny\n",
     "?[adj] [noun]\n*adj\nx\n*noun\ny\n", "add ] after [adj\n"},
    {"a run-on name its template writes twice, both closed",
     "?[adj [noun] and [adj [noun]\n*adj\nx\n*noun\ny\n",
     "?[adj] [noun] and [adj] [noun]\n*adj\nx\n*noun\ny\n", "add ] after [adj\n"},
    {"two names run on, the last one unclosed", "?[adj[adj [noun\n*adj\nx\n*noun\ny\n",
     "?[adj][adj] [noun]\n*adj\nx\n*noun\ny\n", "add ] after [adj, [adj, [noun\n"},
    {"a run-on name where a longer name with a blank is a class",
     "?[adj [noun]\n*adj\nx\n*adj \nz\n*noun\ny\n", "?[adj [noun]\n*adj\nx\n*adj \nz\n*noun\ny\n",
     ""},
    {"a doubled [", "?[[noun]\n*noun\nx\n", "?[[noun]\n*noun\nx\n", ""},
    {"a template cut by a zero byte: the record is mended", "?[Noun]\0tail\n*noun\nx\n"s,
     "?[noun]\0tail\n*noun\nx\n"s, "replace [Noun] with [noun]\n"},
    {"a template run on by a lone carriage return: the record is mended", "?[Noun]\rx\n*noun\nx\n",
     "?[noun]\rx\n*noun\nx\n", "replace [Noun] with [noun]\n"},
    {"a placeholder with a carriage return in its name", "?x [Anim\ral]\n*animal\ncat\n",
     "?x [animal]\n*animal\ncat\n", "replace [Animal] with [animal]\n"},
    {"blank-ended names that trim to the same: no fix", "?[ a] [a ]\n* a\nx\n*a \ny\n",
     "?[ a] [a ]\n* a\nx\n*a \ny\n", ""},
    {"a name of blanks alone, which would trim to no name: no fix", "* \nx\n?[ ]\n",
     "* \nx\n?[ ]\n", ""},
    {"a did-you-mean that would cut its line into a new class: no fix", LONG_DID_YOU_MEAN,
     LONG_DID_YOU_MEAN, ""},
    {"a did-you-mean that makes its line 498 bytes", SHORTER_DID_YOU_MEAN,
     SHORTER_DID_YOU_MEAN_FIXED, "replace [plac] with [place]\n"},
    {"a missing ] on a 498-byte line: no fix", UNCLOSED_498, UNCLOSED_498, ""},
    {"a missing ] on a 497-byte line", UNCLOSED_497, UNCLOSED_497_FIXED, "add ] after [animal\n"},
    {"eighty did-you-means on one line: no fix", EIGHTY_PLAC, EIGHTY_PLAC, ""},
    {"a fix on the first piece of a cut line: no fix", CUT_TEMPLATE, CUT_TEMPLATE, ""},
    {"a blank line that ends a cut line is no blank line", CUT_BLANK, CUT_BLANK, ""},
    {"a UTF-16 file", "\xFF\xFE?\0[\0a\0\n\0"s, "\xFF\xFE?\0[\0a\0\n\0"s, ""},
    {"the example of the README, every kind but one at once",
     "?The [animal] near the [place].\n?Every [Place] needs an [animal\n*animal\notter\n\n"
     "*place\nharbour\n",
     "?The [animal] near the [place].\n?Every [place] needs an [animal]\n*animal\notter\n;\n"
     "*place\nharbour\n",
     "replace [Place] with [place]\nadd ] after [animal\nput ; on the blank line\n"},
};

// Takes the fixes of each case together, as a user would get them. The titles are joined in the
// order the fixes come, so a fix too many, a fix missing or two in another order fails here even
// where the bytes come out right.
TEST(Fixes, EachKindWhereItsMendIsClear) {
    for (const FixCase& c : FIX_CASES) {
        const CheckResult result = check_bytes(c.bytes, {});
        const std::vector<QuickFix> fixes = quick_fixes(result, c.bytes);
        std::string titles;
        for (const QuickFix& fix : fixes) {
            titles += fix.title + "\n";
            // A fix names its finding by its index in the report. The test after this one indexes
            // the findings with that number and makes no check of its own.
            ASSERT_LT(fix.finding, result.report->findings.size()) << c.about;
        }
        EXPECT_EQ(titles, c.titles) << c.about;
        EXPECT_EQ(test::visible(test::apply_fixes(c.bytes, fixes)), test::visible(c.fixed))
            << c.about;
    }
}

// Applies each fix alone to the original bytes, so that no other fix can hide one that does
// nothing. The finding counts as mended when no finding of the new check has its kind, line and
// text. Comparing lines works because a fix changes no line feed, which keeps the numbering of the
// lines.
TEST(Fixes, EachFixMendsTheFindingItNames) {
    for (const FixCase& c : FIX_CASES) {
        const CheckResult result = check_bytes(c.bytes, {});
        for (const QuickFix& fix : quick_fixes(result, c.bytes)) {
            const Finding& mended = result.report->findings[fix.finding];
            const std::string fixed = test::apply_fixes(c.bytes, {fix});
            const CheckResult after = check_bytes(fixed, {});
            for (const Finding& finding : after.report->findings) {
                EXPECT_FALSE(finding.kind == mended.kind && finding.line == mended.line &&
                             finding.text == mended.text)
                    << c.about << ": " << mended.text;
            }
        }
    }
}

// Random files: the fixes never overlap nor touch a line feed, and never add an error.
TEST(Fixes, NeverOverlapAndNeverAddAnError) {
    // A fixed seed, so that a failing file comes up again on the next run.
    std::mt19937 random(17);
    size_t fixed_files = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string bytes = test::random_data_file(random, {.classes = 6, .templates = 6});
        const CheckResult result = check_bytes(bytes, {});
        const std::vector<QuickFix> fixes = quick_fixes(result, bytes);
        std::vector<std::pair<size_t, size_t>> ranges;
        for (const QuickFix& fix : fixes) {
            for (const TextEdit& edit : fix.edits) {
                // Asserted before the edit is used: substr throws when its offset lies past the
                // end, and a range outside the file would make the checks below meaningless.
                ASSERT_LE(edit.offset + edit.length, bytes.size());
                // Neither the bytes taken out nor those put in may hold a line feed, so that each
                // line keeps its number and the findings after a fix can be matched with those
                // before it.
                EXPECT_EQ(bytes.substr(edit.offset, edit.length).find('\n'), std::string::npos);
                EXPECT_EQ(edit.replacement.find('\n'), std::string::npos);
                ranges.emplace_back(edit.offset, edit.offset + edit.length);
            }
        }
        // Sorted by start and then by end, any two ranges that overlap show up as neighbours that
        // do, so one pass over the pairs is enough.
        std::sort(ranges.begin(), ranges.end());
        for (size_t r = 1; r < ranges.size(); ++r) {
            // Ranges may touch: 5 to 8 and 8 to 9 pass. Two that start at one offset may not, even
            // when both are empty: two insertions at 5 give 5 to 5 twice, which the first test
            // lets through, but the result would depend on which is applied first.
            EXPECT_TRUE(ranges[r - 1].second <= ranges[r].first &&
                        ranges[r - 1].first != ranges[r].first)
                << test::visible(bytes);
        }
        if (!fixes.empty()) {
            ++fixed_files;
            // Here all fixes are applied at once and the file is checked anew, since fixes that do
            // no harm one by one could still add an error together.
            const CheckResult after = check_bytes(test::apply_fixes(bytes, fixes), {});
            EXPECT_LE(after.report->errors, result.report->errors) << test::visible(bytes);
        }
    }
    // Without this floor the test would pass just as well if no random file ever got a fix.
    EXPECT_GT(fixed_files, 20U);  // the random files do reach the fixes
}

// A random file made harder: a placeholder's name written in capitals or with
// a blank (a did-you-mean), one unclosed at the end, template lines padded
// to near a record's 499 bytes or past it (cut), carriage returns at line
// ends and inside names, and an end mark with bytes after it.
std::string roughened(std::mt19937& random, std::string bytes) {
    // Rolls 0 to 99, so that each comparison with a number below reads as a percentage.
    std::uniform_int_distribution<int> roll(0, 99);
    // Looks for placeholders whose names begin with c. Taking [c3] as the example, 10 in 100
    // become [C3], 5 become [c3x], 5 become [c3 ] with a blank, 3 get a carriage return between c
    // and 3, and the other 77 stay. Each change lies after the [ at this position and makes no new
    // match, so going on from the next byte visits each placeholder once.
    for (size_t at = bytes.find("[c"); at != std::string::npos; at = bytes.find("[c", at + 1)) {
        const int pick = roll(random);
        if (pick < 10) {
            bytes[at + 1] = 'C';
        } else if (pick < 15) {
            // Needs at least one byte after "[c", as insert throws for a position past the end of
            // the string.
            bytes.insert(at + 3, "x");
        } else if (pick < 20) {
            bytes.insert(at + 3, " ");
        } else if (pick < 23) {
            bytes.insert(at + 2, "\r");
        }
    }
    std::string out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line feed runs to the end of the bytes. Start then becomes one
        // more than the size, which ends the loop.
        end = end == std::string::npos ? bytes.size() : end;
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        const int pick = roll(random);
        // Of the template lines, 15 in 100 are left unclosed and padded, 25 are only padded, 10
        // are only left unclosed, and the rest stay as they are.
        if (line.starts_with("?") && pick < 40) {
            if (pick < 15) {
                line += " [c0";
            }
            // Around a record's length, where a byte more or less moves a cut.
            const size_t length = 494 + static_cast<size_t>(roll(random) % 12);
            // The target length is 494 to 505 bytes, on both sides of the 499 of a record. The
            // padding goes in right after the ?, so that the placeholders, and above all an
            // unclosed one at the end, are pushed to where the cut falls. A line of 20 bytes with
            // a target of 500 gets 480 bytes of z, and a line already longer than its target gets
            // none.
            line.insert(1, std::string(length > line.size() ? length - line.size() : 0, 'z'));
        } else if (line.starts_with("?") && pick < 50) {
            line += " [c0";
        }
        // The line end is added after the padding, so a carriage return makes the line one byte
        // longer than its target. The last line gets a line feed here even if it had none.
        out += line + (roll(random) < 20 ? "\r\n" : "\n");
    }
    if (roll(random) < 15) {
        out += "\x1a?[C0]\n";
    }
    return out;
}

// The parts of each template as kind and class, to compare across a fix.
std::vector<std::vector<std::pair<PartKind, int16_t>>> parts_by_template(const CheckResult& r) {
    // Filled in the order of the compiled templates, which the test below relies on when it
    // indexes the result by phrase number.
    std::vector<std::vector<std::pair<PartKind, int16_t>>> all;
    for (const CompiledTemplate& t : r.compiled.templates) {
        auto& parts = all.emplace_back();
        for (const TemplatePart part : parts_of(r.compiled, t)) {
            // The class is asked only of WORD parts. The others get -1, which is no class number,
            // so that two lists can be compared as a whole.
            parts.emplace_back(part_kind(part),
                               part_kind(part) == PartKind::WORD ? part_class(part) : -1);
        }
    }
    return all;
}

// Random files, roughened and not: the fixes never overlap nor touch a line
// feed; fixed, the file reads as the same records, classes and words but for
// the blank lines commented out, each template not edited reaches what it
// reached, an edited one keeps each class it reached and gains no fault, and
// no error is added.
TEST(Fixes, NeverChangeWhatTheyDoNotMean) {
    std::mt19937 random(23);
    size_t fixed_files = 0;
    for (int i = 0; i < 400; ++i) {
        std::string bytes = test::random_data_file(random, {.classes = 6, .templates = 6});
        // Files with an odd number are roughened and the others are kept as generated, so that
        // both the plain form and the awkward lengths and line ends are tried.
        if (i % 2 == 1) {
            bytes = roughened(random, bytes);
        }
        const CheckResult result = check_bytes(bytes, {});
        const std::vector<QuickFix> fixes = quick_fixes(result, bytes);
        // With no fix there is nothing to compare. Such files are left out of the count too, so
        // the floor at the end speaks of fixed files only.
        if (fixes.empty()) {
            continue;
        }
        ++fixed_files;
        const std::string fixed = test::apply_fixes(bytes, fixes);
        const CheckResult after = check_bytes(fixed, {});
        const PhraseStore& was = *result.store;
        const PhraseStore& is = *after.store;
        ASSERT_EQ(after.load.fault, result.load.fault) << test::visible(bytes);
        // A fix that made a line outgrow its record would show up here first. The 498-byte
        // template of LONG_DID_YOU_MEAN, grown to 508 bytes, would be read as two records, the
        // second of them a header.
        EXPECT_EQ(after.trace->records, result.trace->records) << test::visible(bytes);
        EXPECT_EQ(after.trace->listed_cut_lines, result.trace->listed_cut_lines)
            << test::visible(bytes);
        // Both counts are asserted, not just expected, because the loops below index the two
        // stores with the same class and template numbers.
        ASSERT_EQ(is.class_count, was.class_count) << test::visible(bytes);
        ASSERT_EQ(is.phrase_count, was.phrase_count) << test::visible(bytes);
        for (int16_t k = 0; k < was.class_count; ++k) {
            // Trimmed on both sides, because taking the blanks off a class's name is one of the
            // fixes and must not count as a change of class.
            EXPECT_EQ(trimmed(is.class_names[k]), trimmed(was.class_names[k]));
            // The words of a class lie next to each other in the store, from its start for as many
            // as its count says. They are copied into vectors of their own because the empty ones
            // are taken out below.
            std::vector<std::string_view> words_was(
                was.words.begin() + was.class_starts[k],
                was.words.begin() + was.class_starts[k] + was.class_word_counts[k]);
            std::vector<std::string_view> words_is(
                is.words.begin() + is.class_starts[k],
                is.words.begin() + is.class_starts[k] + is.class_word_counts[k]);
            // std::erase takes the empty words out and returns how many there were, so this line
            // both checks and prepares the comparison after it. With the words w, empty, v, the
            // fix puts ; on the blank line and leaves w, v: 0 is at most 1, and what remains is
            // equal. Empty words may become fewer, but not more.
            EXPECT_LE(std::erase(words_is, std::string_view()),
                      std::erase(words_was, std::string_view()));
            EXPECT_EQ(words_is, words_was) << test::visible(bytes);
        }
        const auto parts_was = parts_by_template(result);
        const auto parts_is = parts_by_template(after);
        for (int16_t t = 0; t < was.phrase_count; ++t) {
            // The text of this template is unchanged, so its parts must be too, class numbers
            // included. This catches a renamed header that takes a placeholder away from its
            // class, or gives it to another one.
            if (is.phrases[t] == was.phrases[t]) {
                EXPECT_EQ(parts_is[t], parts_was[t]) << test::visible(bytes);
                continue;
            }
            // Counts the parts that are not WORD in the fixed template. The second loop takes one
            // off for each such part of the old template.
            size_t faults = 0;
            std::vector<int16_t> reached;
            for (const auto& [kind, k] : parts_is[t]) {
                faults += kind == PartKind::WORD ? 0 : 1;
                // A part that is not a WORD adds its -1 here. That does no harm, as only the
                // classes of WORD parts are looked up.
                reached.push_back(k);
            }
            for (const auto& [kind, k] : parts_was[t]) {
                // Stops at zero, because faults is unsigned and would wrap round. With two such
                // parts before and one after, the count goes from 1 to 0 and stays there. With one
                // before and two after, it goes from 2 to 1 and the check below the loop fails.
                faults -= kind == PartKind::WORD || faults == 0 ? 0 : 1;
                if (kind == PartKind::WORD) {
                    // Asks only that the class is still reached somewhere in the template, not at
                    // the same place or as many times, since closing a placeholder can add parts
                    // and shift the others.
                    EXPECT_NE(std::find(reached.begin(), reached.end(), k), reached.end())
                        << test::visible(bytes);
                }
            }
            EXPECT_EQ(faults, 0U) << test::visible(bytes);
        }
        EXPECT_LE(after.report->errors, result.report->errors) << test::visible(bytes);
    }
    // A higher floor than in the test above, where 20 are enough. The checks on records, words and
    // parts mean something only for files that were fixed.
    EXPECT_GT(fixed_files, 60U);  // the random files do reach the fixes
}

// The proof reads the bytes it is given against the check it is given: a
// fix of the bytes checked, made on other bytes, is refused wherever they
// differ outside its edit, in a template's text, a class's name or a word.
TEST(Fixes, ProvedOnlyOnTheBytesChecked) {
    const std::string checked = "?[Noun] is here\n*noun\nx\n";
    const CheckResult before = check_bytes(checked, {});
    // Works on the candidates, before the proof has its say, so that the proof can be called on
    // its own with bytes of the test's choosing.
    const std::vector<QuickFix> fixes = candidate_fixes(before, checked);
    ASSERT_EQ(fixes.size(), 1U);
    ASSERT_EQ(fixes[0].edits.size(), 1U);
    // The N of [Noun], after the ? at 0 and the [ at 1. The edit carries only this offset, so on
    // other bytes it would land on whatever stands there.
    EXPECT_EQ(fixes[0].edits[0].offset, 2U);
    // An empty refusal means the edits are accepted. The same fix on the bytes it was made for
    // must pass, or the refusals below would prove nothing.
    EXPECT_EQ(edit_refusal(before, checked, fixes), "");
    const std::pair<std::string, std::string> others[] = {
        // What an editor holds after a change it was not checked on: the fix
        // would make "?Wnounoun] is here".
        {"?Wo?[Noun] is here\n*noun\nx\n", "line 1 is not as it was checked"},
        {"?[Noun] is hare\n*noun\nx\n", "line 1 is not as it was checked"},
        {"?[Noun] is here\n*nOun\nx\n", "line 2 is not as it was checked"},
        {"?[Noun] is here\n*noun\ny\n", "line 3 is not as it was checked"},
        {"?[Noun] is here\n*noun\nx\n;\n",
         "the file does not hold the records it was checked with"},
    };
    // The same fixes are tried on each of the other texts. A change inside a line is reported with
    // the number of that line, while an added line, even a comment, changes the number of records
    // and gets a message of its own.
    for (const auto& [bytes, refusal] : others) {
        EXPECT_EQ(edit_refusal(before, bytes, fixes), refusal) << test::visible(bytes);
    }
}

// Edits of a template mean to change the placeholders they edit: one that
// reaches into the text around them, or adds text there, is refused, however
// its placeholders end up.
TEST(Fixes, ProvedEditsOfATemplateKeepItsTextAroundThePlaceholders) {
    // The offsets used below: W is at 1, o at 2, the second ? at 3, the [ at 4, Noun at 5 to 8,
    // the ] at 9, and the word after it begins at 11.
    const std::string bytes = "?Wo?[Noun] is here\n*noun\nx\n";
    const CheckResult before = check_bytes(bytes, {});
    const std::string outside =
        "an edit on line 1 would change the template's text outside its "
        "placeholders";
    struct Case {
        size_t offset;
        size_t length;
        const char* replacement;
        bool refused;
    };
    // What counts is the range an edit covers, not only the bytes that come out. Replacing 4 bytes
    // at 5 with noun is accepted, while 5 bytes at 4 with [noun, 6 at 4 with [noun] and 5 at 5
    // with noun] give the very same text and are refused, because they take in a bracket. A
    // replacement that holds brackets, as in the third case, is refused although its range is just
    // the name.
    const Case cases[] = {
        {5, 4, "noun", false}, {5, 1, "n", false},     {5, 4, "noun] and [noun", true},
        {2, 7, "noun", true},  // ?Wnoun] is here
        {4, 5, "[noun", true}, {4, 6, "[noun]", true}, {5, 5, "noun]", true},
        {1, 1, "V", true},     {12, 2, "iz", true},
    };
    for (const Case& c : cases) {
        // Put together by hand, as these are edits the checker's own fixes need not produce. Each
        // holds a single edit, so a refusal can only come from that one.
        const QuickFix fix{0, "crafted", {{c.offset, c.length, c.replacement}}, {{0}, false}};
        EXPECT_EQ(edit_refusal(before, bytes, {fix}), c.refused ? outside : "")
            << c.offset << "+" << c.length << " " << c.replacement;
    }
}

// What unified_diff should give for two texts. The diff is left empty for equal texts, and the
// test then expects no header lines either.
struct DiffCase {
    const char* about;
    std::string before;
    std::string after;
    std::string diff;  // after the --- and +++ lines
};

// Each line holds its own number, so the ranges in the hunk headers can be read off the lines
// shown.
const std::string TEN_LINES = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

const std::vector<DiffCase> DIFF_CASES = {
    {"equal texts", TEN_LINES, TEN_LINES, ""},
    {"one line, context cut at the start", TEN_LINES, "1\nB\n3\n4\n5\n6\n7\n8\n9\n10\n",
     "@@ -1,5 +1,5 @@\n 1\n-2\n+B\n 3\n 4\n 5\n"},
    {"two changes six lines apart share a hunk", TEN_LINES, "A\n2\n3\n4\n5\n6\n7\nH\n9\n10\n",
     "@@ -1,10 +1,10 @@\n-1\n+A\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+H\n 9\n 10\n"},
    {"seven lines apart, two hunks", TEN_LINES + "11\n", "A\n2\n3\n4\n5\n6\n7\n8\nI\n10\n11\n",
     "@@ -1,4 +1,4 @@\n-1\n+A\n 2\n 3\n 4\n@@ -6,6 +6,6 @@\n 6\n 7\n 8\n-9\n+I\n 10\n 11\n"},
    {"a one-line file", "a\n", "b\n", "@@ -1 +1 @@\n-a\n+b\n"},
    {"no line feed at the end", "a\nb", "a\nc",
     "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
    {"the last line feed removed", "a\n", "a",
     "@@ -1 +1 @@\n-a\n+a\n\\ No newline at end of file\n"},
    {"lines added at the end", "a\n", "a\nb\nc\n", "@@ -1 +1,3 @@\n a\n+b\n+c\n"},
    {"everything removed", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
};

TEST(Fixes, DiffsAsDiffWritesThem) {
    for (const DiffCase& c : DIFF_CASES) {
        const std::string diff = test::unified_diff("f.dat", c.before, c.after);
        EXPECT_EQ(diff, c.diff.empty() ? "" : "--- f.dat\n+++ f.dat\n" + c.diff) << c.about;
    }
}

// The checker as built, in dir, on the given arguments.
RunResult check(const TempDir& dir, std::vector<std::string> arguments) {
    return test::run_program_in(
        dir, {.program = TALKMILL_CHECK_BINARY, .arguments = std::move(arguments), .clock = CLOCK});
}

// How many files dir holds: a temporary file left behind is one more.
size_t entries_in(const TempDir& dir) {
    const std::filesystem::directory_iterator files(dir.path());
    // A symbolic link counts as an entry too, and the entries for the directory itself and its
    // parent are skipped by the iterator.
    return static_cast<size_t>(std::distance(begin(files), end(files)));
}

const std::string BROKEN =
    "?The [animal] [verb] near the [place].\n?Every [Place] needs an [animal\n*animal\notter\n"
    "heron\n\n*verb\nsleeps\n waits\n*place\nharbour\n";
const std::string BROKEN_FIXED =
    "?The [animal] [verb] near the [place].\n?Every [place] needs an [animal]\n*animal\notter\n"
    "heron\n;\n*verb\nsleeps\n waits\n*place\nharbour\n";
const std::string FIXED_SUMMARY =
    ": 3/100 classes, 2/1000 templates, 5/2000 words; 0 errors, 1 warning; 0 of 65536 runs "
    "fail\n";

// Takes the same broken file along two ways, --diff followed by patch and --fix, and expects the
// same bytes from both.
TEST(FixCommand, DiffShowsWhatFixWritesAndPatchAppliesIt) {
    TempDir dir;
    dir.write("broken.dat", BROKEN);
    const RunResult diff = check(dir, {"--diff", "broken.dat"});
    EXPECT_EQ(diff.out,
              "--- broken.dat\n+++ broken.dat\n@@ -1,9 +1,9 @@\n"
              " ?The [animal] [verb] near the [place].\n"
              "-?Every [Place] needs an [animal\n+?Every [place] needs an [animal]\n"
              " *animal\n otter\n heron\n-\n+;\n *verb\n sleeps\n  waits\n");
    // The summary speaks of the file as it would be once fixed, although --diff leaves it alone.
    // That is also why the status is 0 while the file on disk still has errors.
    EXPECT_EQ(diff.err, "broken.dat" + FIXED_SUMMARY);
    EXPECT_EQ(diff.status, 0);
    EXPECT_EQ(dir.read("broken.dat"), BROKEN);  // --diff writes nothing

    dir.write("patched.dat", BROKEN);
    // Stays in the directory, and so is one of the three files counted at the end, with broken.dat
    // and patched.dat.
    dir.write("fix.diff", diff.out);
    const RunResult patch = test::run_program_in(
        dir, {.program = "/bin/sh", .arguments = {"-c", "patch -s patched.dat < fix.diff"}});
    ASSERT_EQ(patch.status, 0) << patch.err;

    // Gives the file a mode of its own before the fix. Fixing puts a new file in the place of the
    // old one, so the mode has to be carried over, which is checked after the run.
    ASSERT_EQ(::chmod((dir.path() / "broken.dat").c_str(), 0640), 0);
    const RunResult fix = check(dir, {"--fix", "broken.dat"});
    EXPECT_EQ(fix.out,
              "broken.dat:2: fixed: replace [Place] with [place]\n"
              "broken.dat:2: fixed: add ] after [animal\n"
              "broken.dat:6: fixed: put ; on the blank line\n");
    // After the summary, what is left unfixed.
    EXPECT_EQ(fix.err, "broken.dat" + FIXED_SUMMARY +
                           "broken.dat:9: warning: word begins with a blank: phrases print a "
                           "double blank; remove it\n");
    EXPECT_EQ(fix.status, 0);
    EXPECT_EQ(dir.read("broken.dat"), BROKEN_FIXED);
    EXPECT_EQ(dir.read("patched.dat"), BROKEN_FIXED);
    struct stat fixed {};
    ASSERT_EQ(::stat((dir.path() / "broken.dat").c_str(), &fixed), 0);
    // The mask drops the bits for the type of file and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(fixed.st_mode & 07777, 0640U);
    // Only the file itself is left: no temporary file stays beside it.
    EXPECT_EQ(entries_in(dir), 3U);
}

// A fix on the last line, with its line feed or without one, as diff -u
// shows it, and as patch applies it.
TEST(FixCommand, DiffOfTheLastLine) {
    const std::string summary =
        "f.dat: 1/100 classes, 1/1000 templates, 1/2000 words; 0 errors, 0 warnings; 0 of 65536 "
        "runs fail\n";
    const std::string header = "--- f.dat\n+++ f.dat\n@@ -1,3 +1,3 @@\n *animal\n cat\n";
    struct Case {
        std::string bytes;
        std::string diff;
        std::string fixed;
    };
    const Case cases[] = {
        {"*animal\ncat\n?The [animl] sleeps.",
         header + "-?The [animl] sleeps.\n\\ No newline at end of file\n"
                  "+?The [animal] sleeps.\n\\ No newline at end of file\n",
         "*animal\ncat\n?The [animal] sleeps."},
        {"*animal\ncat\n?The [animl] sleeps.\n",
         header + "-?The [animl] sleeps.\n+?The [animal] sleeps.\n",
         "*animal\ncat\n?The [animal] sleeps.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("f.dat", c.bytes);
        const RunResult diff = check(dir, {"--diff", "f.dat"});
        EXPECT_EQ(diff.out, c.diff);
        EXPECT_EQ(diff.err, summary);
        EXPECT_EQ(diff.status, 0);
        // The patch is applied to f.dat itself, which works only because --diff has left the file
        // as it was.
        dir.write("fix.diff", diff.out);
        const RunResult patch = test::run_program_in(
            dir, {.program = "/bin/sh", .arguments = {"-c", "patch -s f.dat < fix.diff"}});
        EXPECT_EQ(patch.status, 0) << patch.err;
        EXPECT_EQ(dir.read("f.dat"), c.fixed);
    }
}

TEST(FixCommand, ReplacesWhatALinkNamesAndLeavesAFileItCannotWrite) {
    TempDir dir;
    dir.write("broken.dat", BROKEN);
    // The link holds a relative name, which is looked up from the directory of the link and not
    // from where the program runs.
    std::filesystem::create_symlink("broken.dat", dir.path() / "link.dat");
    const RunResult fix = check(dir, {"--fix", "link.dat"});
    EXPECT_EQ(fix.status, 0) << fix.err;
    // Putting the new file at the path given would have replaced the link by a plain file. The
    // file it names has to be found first and replaced there.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.dat"));
    EXPECT_EQ(dir.read("broken.dat"), BROKEN_FIXED);

    // A write that fails (the file is larger than the limit, its message not)
    // leaves the file as it was, and no new file beside it.
    dir.write("broken.dat", BROKEN);
    // The fixed file has 129 bytes and the limit is 100, so writing it fails, while the message of
    // 56 bytes still gets through.
    const RunResult full = test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                                      .arguments = {"--fix", "broken.dat"},
                                                      .clock = CLOCK,
                                                      .file_size_limit = 100});
    // No "fixed:" line may come out when the write has failed, since nothing was fixed.
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "talkmill-check: cannot write broken.dat: File too large\n");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(dir.read("broken.dat"), BROKEN);
    // These are broken.dat and link.dat, so the half-written file is gone.
    EXPECT_EQ(entries_in(dir), 2U);
}

TEST(FixCommand, FilesWithNothingToFixStayAsTheyWere) {
    TempDir dir;
    // A warning and an error that no fix mends, and a clean file.
    const std::string unfixable = "?[xyz]\n*noun\n x\n";
    // This is the file the checker reads when it is given no name, as in the first run of each
    // mode below.
    dir.write("talkmill.dat", unfixable);
    dir.write("clean.dat", "?[a]\n*a\nw\n");
    const std::string blanks = "* \nx\n?[ ]\n";  // trimmed, the class would have no name
    dir.write("blanks.dat", blanks);
    struct stat before {};
    // Keeps the inode number from before the runs. A file rewritten with the same bytes would pass
    // a comparison of its contents, but one put in its place would have another inode.
    ASSERT_EQ(::stat((dir.path() / "talkmill.dat").c_str(), &before), 0);
    for (const char* mode : {"--fix", "--diff"}) {
        const RunResult run = check(dir, {mode});
        EXPECT_EQ(run.out, "") << mode;
        // After the summary, --fix lists the findings it leaves, while --diff prints the summary
        // alone.
        const std::string left = std::string(mode) == "--fix"
                                     ? "talkmill.dat:1: error: unknown class [xyz] in phrase 0\n"
                                       "talkmill.dat:2: warning: no template names class [noun]\n"
                                       "talkmill.dat:3: warning: word begins with a blank: "
                                       "phrases print a double blank; remove it\n"
                                     : "";
        EXPECT_EQ(run.err,
                  "talkmill.dat: 1/100 classes, 1/1000 templates, 1/2000 words; 1 error, "
                  "2 warnings; 65536 of 65536 runs fail\n" +
                      left)
            << mode;
        // The unknown class is still an error, so the status is 1. In blanks.dat below only a
        // warning is left, and the status is 0.
        EXPECT_EQ(run.status, 1) << mode;
        const RunResult clean = check(dir, {mode, "--strict", "clean.dat"});
        EXPECT_EQ(clean.out, "") << mode;
        EXPECT_EQ(clean.status, 0) << mode;
        const RunResult blank = check(dir, {mode, "blanks.dat"});
        EXPECT_EQ(blank.out, "") << mode;
        EXPECT_TRUE(
            blank.err.starts_with("blanks.dat: 1/100 classes, 1/1000 templates, 1/2000 "
                                  "words; 0 errors, 1 warning;"))
            << blank.err;
        EXPECT_EQ(blank.status, 0) << mode;
        EXPECT_EQ(dir.read("blanks.dat"), blanks) << mode;
    }
    struct stat after {};
    ASSERT_EQ(::stat((dir.path() / "talkmill.dat").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // never replaced
    EXPECT_EQ(dir.read("talkmill.dat"), unfixable);
}

// Files whose only mends would change what they mean: --diff shows none and
// --fix writes nothing, and the status is the file's.
TEST(FixCommand, WritesNoEditThatWouldChangeWhatTheFileMeans) {
    // A class misspelt in a file whose loading stops at its 101st class: a
    // fix of the lines before would hide the fault.
    std::string too_many_classes = "?The [animl] sleeps.\n*animal\ncat\n";
    // With animal this makes one class more than the limit, so loading stops with a fault at the
    // last header.
    for (int k = 0; k < MAX_CLASSES; ++k) {
        too_many_classes += "*c" + std::to_string(k) + "\nw\n";
    }
    for (const std::string& bytes :
         {LONG_DID_YOU_MEAN, UNCLOSED_498, EIGHTY_PLAC, too_many_classes}) {
        TempDir dir;
        dir.write("talkmill.dat", bytes);
        // Checks the unchanged bytes in this process. The command must report the same number of
        // errors, which shows that its summary is that of the file as it stands and not of a file
        // mended in part.
        const CheckResult result = check_bytes(bytes, {});
        for (const char* mode : {"--diff", "--fix"}) {
            const RunResult run = check(dir, {mode});
            EXPECT_EQ(run.out, "") << mode;
            EXPECT_TRUE(run.err.starts_with("talkmill.dat: ")) << run.err;
            EXPECT_NE(run.err.find(std::to_string(result.report->errors) + " error"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.status, 1) << mode;
            EXPECT_EQ(dir.read("talkmill.dat"), bytes) << mode;
        }
    }
}

TEST(FixCommand, StatusStandardInputAndUsage) {
    TempDir dir;
    // Fixed, the file still has an error: the status is the fixed file's.
    dir.write("talkmill.dat", "?[Noun] [xyz]\n*noun\nx\n");
    dir.write("other.dat", "\xEF\xBB\xBF?[a]\n*a\nw\n");
    const RunResult fix = check(dir, {"--fix", "talkmill.dat", "other.dat"});
    EXPECT_EQ(fix.out,
              "talkmill.dat:1: fixed: replace [Noun] with [noun]\n"
              "other.dat:1: fixed: remove the byte order mark\n");
    // One file with an error left is enough for status 1, though other.dat is without findings
    // once fixed. The error in the first file does not keep the second from being fixed.
    EXPECT_EQ(fix.status, 1);
    EXPECT_EQ(dir.read("talkmill.dat"), "?[noun] [xyz]\n*noun\nx\n");
    EXPECT_EQ(dir.read("other.dat"), "?[a]\n*a\nw\n");

    dir.write("input.dat", "?[a\n*a\nw\n");
    // Run through the shell because the input has to be redirected from a file, with the checker's
    // path put into the command line.
    const RunResult piped = test::run_program_in(
        dir, {.program = "/bin/sh",
              .arguments = {"-c", std::string(TALKMILL_CHECK_BINARY) + " --diff - < input.dat"},
              .clock = CLOCK});
    EXPECT_EQ(piped.out, "--- <stdin>\n+++ <stdin>\n@@ -1,3 +1,3 @@\n-?[a\n+?[a]\n *a\n w\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(dir.read("input.dat"), "?[a\n*a\nw\n");

    // Each of these is turned down before any file is handled: the message, then the usage text on
    // standard error, nothing on standard output, and status 2.
    const std::pair<std::vector<std::string>, std::string> usage_cases[] = {
        {{"--fix", "-"}, "--fix cannot replace standard input (--diff can show it): -"},
        {{"--fix", "--diff"}, "--fix does not go with --diff"},
        {{"--diff", "--stats"}, "--diff does not go with --stats"},
        {{"--fix", "--format=json"}, "--fix does not go with --format=json"},
        {{"--fix", "--dump"}, "--fix does not go with --dump"},
        {{"--diff", "--preview", "1"}, "--diff does not go with --preview"},
    };
    for (const auto& [arguments, message] : usage_cases) {
        const RunResult wrong = check(dir, arguments);
        EXPECT_EQ(wrong.out, "");
        EXPECT_TRUE(wrong.err.starts_with("talkmill-check: " + message + "\nusage:")) << wrong.err;
        EXPECT_EQ(wrong.status, 2);
    }
    // A file that cannot be opened also gives status 2, but the message stands alone, without the
    // usage text, as the command itself was well formed.
    const RunResult missing = check(dir, {"--fix", "nowhere.dat"});
    EXPECT_EQ(missing.err, "talkmill-check: cannot open nowhere.dat: No such file or directory\n");
    EXPECT_EQ(missing.status, 2);
}

}  // namespace
}  // namespace talkmill
