// The report over all runs against the slow way: each of the 65,536 runs
// expanded by the program's own run into a string, and counted, and run again
// on a store whose marks show what it drew.
#include "check/analysis/stats.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/findings.h"
#include "check/analysis/replay.h"
#include "generation/compiled_template.h"
#include "generation/expansion.h"
#include "generation/phrase_run.h"
#include "test_support.h"

namespace talkmill {
namespace {

constexpr size_t RUN_SINK_CAPACITY = 64;
// The marks that a marked store prints for a template and for a word, each
// followed by its number and MARK_END; no test file's texts hold them.
constexpr std::string_view MARKS = "\x1d\x1f\x1e";
constexpr char TEMPLATE_MARK = MARKS[0];
constexpr char WORD_MARK = MARKS[1];
constexpr char MARK_END = MARKS[2];
constexpr std::string_view MARK_STARTS = MARKS.substr(0, 2);

// What every run prints, counted one run at a time. An output is kept as the
// numbers of its lines, which give it back whole.
struct Reference {
    uint32_t complete_runs = 0;
    std::map<std::string, uint32_t> lines;
    std::set<std::vector<uint32_t>> outputs;
    std::vector<uint64_t> lengths;  // by seed; complete runs only, 0 for the others
    std::vector<TemplateStats> templates;
    std::vector<uint32_t> word_prints;
};

// The store of file with each template led by a mark of its number and each
// word replaced by a mark of its: it draws as the store of file does, and its
// runs print which template and which word each draw chose.
struct MarkedStore {
    std::unique_ptr<PhraseStore> store = std::make_unique<PhraseStore>();
    std::vector<std::string> texts;
};

std::string mark(char kind, size_t number) { return kind + std::to_string(number) + MARK_END; }

std::unique_ptr<MarkedStore> marked_store(const std::string& file) {
    auto marked = std::make_unique<MarkedStore>();
    PhraseStore& store = *marked->store;
    test::load_text(store, file);
    EXPECT_EQ(file.find_first_of(MARKS), std::string::npos) << "the file holds a mark";
    marked->texts.reserve(static_cast<size_t>(store.phrase_count + store.word_count));
    for (int16_t t = 0; t < store.phrase_count; ++t) {
        marked->texts.push_back(mark(TEMPLATE_MARK, static_cast<size_t>(t)) +
                                std::string(store.phrases[t]));
        store.phrases[t] = marked->texts.back();
    }
    for (int16_t w = 0; w < store.word_count; ++w) {
        marked->texts.push_back(mark(WORD_MARK, static_cast<size_t>(w)));
        store.words[w] = marked->texts.back();
    }
    return marked;
}

// Calls found(kind, number) for each mark in text, in order.
template <typename Found>
void read_marks(std::string_view text, Found found) {
    for (size_t at = text.find_first_of(MARK_STARTS); at != std::string_view::npos;
         at = text.find_first_of(MARK_STARTS, at + 1)) {
        const size_t end = text.find(MARK_END, at);
        found(text[at], std::stoul(std::string(text.substr(at + 1, end - at - 1))));
    }
}

// Every run of the program on file, and of its marked store for what it drew.
Reference expand_every_run(const std::string& file) {
    PhraseStore store;
    test::load_text(store, file);
    const std::unique_ptr<MarkedStore> marked = marked_store(file);
    Reference reference;
    reference.lengths.assign(SEED_COUNT, 0);
    reference.templates.resize(static_cast<size_t>(store.phrase_count));
    reference.word_prints.assign(static_cast<size_t>(store.word_count), 0);
    test::StringSink output(RUN_SINK_CAPACITY);
    test::StringSink marks(RUN_SINK_CAPACITY);
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        const bool complete = run_phrases(store, static_cast<uint16_t>(seed), output.get()).fault ==
                              ExpansionFault::NONE;
        run_phrases(*marked->store, static_cast<uint16_t>(seed), marks.get());
        std::set<size_t> printed;
        read_marks(marks.take(), [&](char kind, size_t number) {
            if (kind == TEMPLATE_MARK) {
                ++reference.templates[number].prints;
                printed.insert(number);
            } else {
                ++reference.word_prints[number];
            }
        });
        for (const size_t t : printed) {
            ++reference.templates[t].runs;
        }
        const std::string text = output.take();
        if (complete) {
            ++reference.complete_runs;
            reference.lengths[seed] = text.size();
            std::vector<uint32_t> numbers;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                numbers.push_back(
                    reference.lines.emplace(line, reference.lines.size()).first->second);
            }
            reference.outputs.insert(numbers);
        }
    }
    return reference;
}

// A file that loads without a fault, checked as every check does, with the stats.
CheckResult check_text(const std::string& file) {
    CheckResult checked = test::check_text(file, true);
    EXPECT_EQ(checked.load.fault, LoadFault::NONE);
    return checked;
}

// The never-printed-word warnings of a check, as LINE: TEXT.
std::vector<std::string> unprinted_word_texts(const CheckResult& checked) {
    std::vector<std::string> found;
    for (const Finding& finding : checked.report->findings) {
        if (finding.kind == FindingKind::UNPRINTED_WORD) {
            EXPECT_EQ(finding.severity, Severity::WARNING);
            found.push_back(std::to_string(finding.line) + ": " + finding.text);
        }
    }
    return found;
}

// The same, from the full expansion: the words no run prints, of the classes
// some template names by a name that finds them.
std::vector<std::string> reference_unprinted(const CheckResult& checked,
                                             const Reference& reference) {
    const PhraseStore& store = *checked.store;
    std::vector<bool> named(static_cast<size_t>(store.class_count), false);
    for (const TemplatePart part : checked.compiled.parts) {
        if (part_kind(part) == PartKind::WORD) {
            named[static_cast<size_t>(part_class(part))] = true;
        }
    }
    std::vector<std::string> expected;
    for (int16_t k = 0; k < store.class_count; ++k) {
        for (int16_t j = 0; j < store.class_word_counts[k]; ++j) {
            const auto w = static_cast<size_t>(store.class_starts[k] + j);
            if (named[static_cast<size_t>(k)] && reference.word_prints[w] == 0) {
                expected.push_back(std::to_string(checked.trace->word_lines[w]) +
                                   ": no run prints word '" + std::string(store.words[w]) +
                                   "' of class [" + std::string(store.class_names[k]) + "]");
            }
        }
    }
    return expected;
}

void expect_stats_match(const std::string& file) {
    const CheckResult checked = check_text(file);
    ASSERT_NE(checked.stats, nullptr);
    const RunStats& stats = *checked.stats;
    const Reference reference = expand_every_run(file);
    const std::string what = test::visible(file);
    EXPECT_EQ(stats.complete_runs, reference.complete_runs) << what;
    EXPECT_EQ(stats.distinct_outputs, reference.outputs.size()) << what;
    // The same, where no texts of phrases are kept and each is drawn again,
    // and where runs are keyed either way.
    EXPECT_EQ(compute_stats(*checked.store, checked.compiled, 0).distinct_outputs,
              reference.outputs.size())
        << what;
    for (const RunKeying keying : {RunKeying::BY_LENGTHS, RunKeying::BY_EVERY_PHRASE}) {
        const RunStats keyed =
            compute_stats(*checked.store, checked.compiled, KEPT_TEXT_IDS, keying);
        EXPECT_EQ(keyed.distinct_outputs, reference.outputs.size())
            << what << " keyed " << static_cast<int>(keying);
        EXPECT_EQ(keyed.word_prints, reference.word_prints) << what;
    }
    ASSERT_EQ(stats.templates.size(), reference.templates.size()) << what;
    for (size_t t = 0; t < stats.templates.size(); ++t) {
        EXPECT_EQ(stats.templates[t].runs, reference.templates[t].runs) << what << " phrase " << t;
        EXPECT_EQ(stats.templates[t].prints, reference.templates[t].prints)
            << what << " phrase " << t;
    }
    EXPECT_EQ(stats.word_prints, reference.word_prints) << what;
    if (reference.complete_runs > 0) {
        uint64_t longest = 0;
        uint64_t shortest = UINT64_MAX;
        for (const uint64_t length : reference.lengths) {
            longest = std::max(longest, length);
            shortest = length > 0 ? std::min(shortest, length) : shortest;
        }
        EXPECT_EQ(stats.longest.bytes, longest) << what;
        EXPECT_EQ(stats.shortest.bytes, shortest) << what;
        EXPECT_EQ(reference.lengths[stats.longest.seed], longest) << what;
        EXPECT_EQ(reference.lengths[stats.shortest.seed], shortest) << what;
    }
    // Every check's warnings on the words that no run prints.
    EXPECT_EQ(unprinted_word_texts(checked), reference_unprinted(checked, reference)) << what;
}

// Two different texts of 1024 bytes that the replay's hash, a polynomial
// modulo 2^64, cannot tell apart whatever its odd base: the Thue-Morse
// sequence of a and b, and the same with a and b swapped. Templates of four
// one-word classes print each, and a template of four two-word classes
// prints both and the fourteen texts between them. Most phrases are alike,
// so that many runs differ only in those texts.
std::string thue_morse() {
    std::string sequence = "a";
    while (sequence.size() < 1024) {
        std::string swapped = sequence;
        std::replace(swapped.begin(), swapped.end(), 'a', 'c');
        std::replace(swapped.begin(), swapped.end(), 'b', 'a');
        std::replace(swapped.begin(), swapped.end(), 'c', 'b');
        sequence += swapped;
    }
    return sequence;
}

std::string swapped_letters(std::string text) {
    for (char& c : text) {
        c = c == 'a' ? 'b' : 'a';
    }
    return text;
}

// The same texts as the literals of two templates of one placeholder, which
// differ in nothing else.
std::string file_of_literals_that_hash_alike() {
    const std::string sequence = thue_morse();
    return "?[m]" + sequence + "\n?[m]" + swapped_letters(sequence) + "\n" +
           test::repeat("?f\n", 60) + "*m\nx\ny\n";
}

std::string file_of_texts_that_hash_alike() {
    const std::string sequence = thue_morse();
    std::string templates = "?[k0][k1][k2][k3]\n?[p0][p1][p2][p3]\n?[q0][q1][q2][q3]\n";
    std::string classes;
    for (int i = 0; i < 4; ++i) {
        const std::string piece = sequence.substr(static_cast<size_t>(i) * 256, 256);
        std::string swapped = piece;
        for (char& c : swapped) {
            c = c == 'a' ? 'b' : 'a';
        }
        const std::string n = std::to_string(i);
        classes += "*k" + n + "\n" + piece + "\n" + swapped + "\n*p" + n + "\n" + piece + "\n*q" +
                   n + "\n" + swapped + "\n";
    }
    return templates + test::repeat("?f\n", 60) + classes;
}

// Most phrases alike, and two templates that print the same bytes, axb of
// [v]x[v] and of [v][w], whose second word is where they are cut apart.
std::string file_of_a_second_slot_cut_apart() {
    std::string classes = "*v\n";
    std::string second = "*w\n";
    for (const char letter : std::string("abcdefgh")) {
        classes += std::string(1, letter) + "\n";
        second += "x" + std::string(1, letter) + "\n";
    }
    return test::repeat("?c\n", 998) + "?[v]x[v]\n?[v][w]\n" + classes + second;
}

TEST(Stats, EveryFigureEqualsFullExpansion) {
    const std::string files[] = {
        // two words: equal outputs from different draws
        "?[a]\n*a\nx\ny\n",
        // equal words, and equal outputs from different words: x+xx and xx+x
        "?[a][a]\n?[b]\n*a\nx\nxx\nx\n*b\nxxx\n",
        // the same bytes cut apart differently: every phrase prints xy
        "?xy\n?x[y]\n?[xy]\n?[x][y]\n?[x]y\n?[x][y][e]\n*x\nx\n*y\ny\n*xy\nxy\n*e\n\n",
        // the same, now and then yx: fewer outputs than runs, but many
        "?xy\n?x[y]\n?[xy]\n?[x][y]\n?[x]y\n?[g]\n*x\nx\n*y\ny\n*xy\nxy\n*g\nxy\nyx\n",
        // literals around placeholders, a class without words, bytes above 127
        "?The \xe9[a] and [e] [b]!\n?[b]][a]\n*e\n*a\ncat\ndog\n*b\nsat\n",
        // templates that fault, after words printed before the fault
        "?ok [a]\n?bad [a] [zz]\n?[a\n*a\np\nq\nr\n",
        // no templates: each phrase is its newline alone
        "*a\nx\n",
        // one template, no placeholders
        "?hello\n",
        // a duplicate class is never reached
        "?[a] [b]\n*a\nx\ny\n*b\nz\n*a\nw\n",
        // more words than are counted side by side, of many lengths and a few alike
        "?[m] and [m]\n?[m][s]\n?[m]\n*m\na\nbb\nccc\nd\nee\nfff\na\ngggg\nh\ni\njj\nk\n"
        "*s\nx\ny\n",
        // more words than are counted side by side, all alike, beside an empty word
        "?[e][e] [v]\n?[e]\n*e\n" + test::repeat("same\n", 10) + "*v\n\nv\nvv\n",
        // more words than are counted side by side, most alike: equal outputs of
        // different words, and of the same bytes cut apart, x+xx and xx+x
        "?[m]\n?[m][m]\n*m\n" + test::repeat("x\n", 8) + "xx\n",
        // the same of one length, two after one another and three, whose
        // phrases another template prints from words of two letters
        "?[m][m]\n?[m][m][m] [m][m]\n?[n]\n*m\n" + test::repeat("a\n", 8) +
            "b\n*n\naa\nab\nba\nbb\n" + test::repeat("aa\n", 5),
        // a template written twice, and one that differs from it only in a literal
        "?[m]x[m]\n?[m]x[m]\n?[m]y[m]\n*m\n" + test::repeat("a\n", 8) + "b\n",
        // the same after words of two lengths, whose phrases another template
        // prints from words of both
        "?[m][e]\n?[f]\n*m\n" + test::repeat("a\n", 8) + "aa\n*e\n" + test::repeat("b\n", 8) +
            "c\n*f\n" + test::repeat("ab\n", 7) + "aab\nac\n",
        // different outputs of equal hashes, and equal outputs of other templates
        file_of_texts_that_hash_alike(),
        // different outputs of equal hashes from templates alike but for a literal
        file_of_literals_that_hash_alike(),
        // two templates print the same bytes cut apart at a second varied slot
        file_of_a_second_slot_cut_apart(),
    };
    for (const std::string& file : files) {
        expect_stats_match(file);
    }
    std::mt19937 random(2026);
    for (int round = 0; round < 10; ++round) {
        expect_stats_match(test::random_data_file(random, {.classes = 4, .templates = 5}));
    }
}

TEST(Stats, EqualBytesCutApartAtASecondSlotAreOneOutput) {
    const CheckResult checked = check_text(file_of_a_second_slot_cut_apart());
    ASSERT_NE(checked.stats, nullptr);
    EXPECT_EQ(checked.stats->distinct_outputs, 1093U);
}

TEST(Stats, OneTemplateOfTwoWordsGivesFewerOutputsThanRuns) {
    const CheckResult checked = check_text("?[a]\n*a\nx\ny\n");
    ASSERT_NE(checked.stats, nullptr);
    const RunStats& stats = *checked.stats;
    EXPECT_EQ(stats.complete_runs, SEED_COUNT);
    EXPECT_EQ(stats.distinct_outputs, 63486U);
    EXPECT_EQ(stats.longest.bytes, 40U);
    EXPECT_EQ(stats.shortest.bytes, 40U);
}

TEST(Stats, ReferenceCountsWhatEachRunDraws) {
    const Reference words = expand_every_run("?[a]\n*a\nx\ny\n");
    EXPECT_EQ(words.complete_runs, SEED_COUNT);
    ASSERT_EQ(words.templates.size(), 1U);
    EXPECT_EQ(words.templates[0].runs, SEED_COUNT);
    EXPECT_EQ(words.templates[0].prints, SEED_COUNT * PHRASES_PER_RUN);
    ASSERT_EQ(words.word_prints.size(), 2U);
    EXPECT_EQ(words.word_prints[0] + words.word_prints[1], SEED_COUNT * PHRASES_PER_RUN);
    EXPECT_GT(words.word_prints[0], 0U);
    EXPECT_GT(words.word_prints[1], 0U);
    const Reference fault = expand_every_run("?[a] [\n*a\nx\n");
    EXPECT_EQ(fault.complete_runs, 0U);
    EXPECT_EQ(fault.templates[0].prints, SEED_COUNT);
    EXPECT_EQ(fault.word_prints[0], SEED_COUNT);
}

// 900 templates without placeholders and one that draws from 400 words.
std::string big_class_file() {
    std::string file;
    for (int i = 0; i < 900; ++i) {
        file += "?t" + std::to_string(i) + "\n";
    }
    file += "?[big]\n*big\n";
    for (int w = 0; w < 400; ++w) {
        file += "w" + std::to_string(w) + "\n";
    }
    return file;
}

TEST(Stats, NoRunPrintsWordWarningsNameExactlyTheUnprintedWords) {
    const std::string file = big_class_file();
    const CheckResult checked = check_text(file);
    const Reference reference = expand_every_run(file);
    std::vector<std::string> expected;
    for (size_t w = 0; w < reference.word_prints.size(); ++w) {
        if (reference.word_prints[w] == 0) {
            expected.push_back(std::to_string(903 + w) + ": no run prints word 'w" +
                               std::to_string(w) + "' of class [big]");
        }
    }
    EXPECT_EQ(unprinted_word_texts(checked), expected);
    EXPECT_GE(expected.size(), 3U) << "the file should leave some words unprinted";
}

TEST(Stats, WordsOfClassesNoTemplateReachesAreLeftToTheirClassWarning) {
    const CheckResult checked = check_text("?[a]\n*a\nx\n*b\ny\n*a\nz\n?[zz] [c]\n*c\nq\n");
    EXPECT_EQ(unprinted_word_texts(checked),
              (std::vector<std::string>{"10: no run prints word 'q' of class [c]"}));
}

TEST(Stats, ListsAndSpread) {
    RunStats stats;
    stats.templates = {{5, 50}, {0, 0}, {9, 90}, {1, 1}, {0, 0}, {3, 30}, {2, 20}, {4, 40}};
    EXPECT_EQ(most_printed(stats, 3), (std::vector<int16_t>{2, 0, 7}));
    EXPECT_EQ(least_printed(stats, 3), (std::vector<int16_t>{3, 6, 5}));
    EXPECT_EQ(unprinted_templates(stats), (std::vector<int16_t>{1, 4}));

    PhraseStore store;
    test::load_text(store, "*even\na\nb\n*one\nc\nd\n*half\ne\nf\ng\nh\n*single\ni\n*none\nj\nk\n");
    stats.word_prints = {7, 7, 0, 12, 3, 3, 0, 0, 5, 0, 0};
    const std::vector<ClassSpread> spreads = uneven_classes(store, stats, STATS_LISTED);
    ASSERT_EQ(spreads.size(), 3U);
    EXPECT_EQ(spreads[0].index, 1);
    EXPECT_DOUBLE_EQ(spreads[0].spread, 1.0);
    EXPECT_EQ(spreads[1].index, 2);
    // counts 3, 3, 0, 0 of 6 prints: chi-square 6, divided by 6 * 3
    EXPECT_DOUBLE_EQ(spreads[1].spread, 1.0 / 3.0);
    EXPECT_EQ(spreads[1].fewest, 0U);
    EXPECT_EQ(spreads[1].most, 3U);
    EXPECT_EQ(spreads[2].index, 0);
    EXPECT_DOUBLE_EQ(spreads[2].spread, 0.0);
}

}  // namespace
}  // namespace talkmill
