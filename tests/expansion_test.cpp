// Phrase expansion: the placeholder rules, the order of draws, and both faults.
#include "generation/expansion.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace talkmill {
namespace {

using test::Capture;
using test::load_text;

RandomSource seeded(uint16_t seed) {
    RandomSource source;
    random_seed(source, seed);
    return source;
}

std::string expand_times(const PhraseStore& store, RandomSource& source, int times) {
    Capture out;
    for (int i = 0; i < times; ++i) {
        EXPECT_EQ(expand_phrase(store, source, out.get()).fault, ExpansionFault::NONE);
    }
    return out.text();
}

TEST(Expansion, WorkedExampleDrawOrder) {
    PhraseStore store;
    load_text(store, "?[a][b]\n*a\nx\ny\n*b\np\nq\nr\n");
    RandomSource source = seeded(1);
    EXPECT_EQ(expand_times(store, source, 5), "\nxq\nxp\nxr\nxq\nyq");
}

// Classes of one word each, so that only the template decides the output.
const std::string CLASSES =
    "*a\nA\n*b\nB\n*a[b\nAB\n*[x\nX\n*\nE\n*empty\n*blank\n\n*w\n[a] and [\n*noun\nN\n"
    "*" +
    std::string(59, 'n') + "\nN59\n*" + std::string(495, 'n') + "\nN495\n";

struct PlaceholderCase {
    std::string phrase;
    std::string output;
    int draws;
    ExpansionFault fault;
    std::string name;  // the unknown class
};

TEST(Expansion, PlaceholderRules) {
    const auto ok = ExpansionFault::NONE;
    const auto missing = ExpansionFault::MISSING_BRACKET;
    const auto unknown = ExpansionFault::UNKNOWN_CLASS;
    const PlaceholderCase cases[] = {
        {"", "\n", 1, ok, ""},
        {"plain \xe9 text;*?", "\nplain \xe9 text;*?", 1, ok, ""},
        {"]", "\n]", 1, ok, ""},
        {"x[a]y[b]z", "\nxAyBz", 3, ok, ""},
        {"[a][b]", "\nAB", 3, ok, ""},
        {"[a]]", "\nA]", 2, ok, ""},
        {"[a[b]", "\nAB", 2, ok, ""},
        {"[[x]]", "\nX]", 2, ok, ""},
        {"[]", "\nE", 2, ok, ""},
        {"<[blank]>", "\n<>", 2, ok, ""},
        {"<[empty]>", "\n<>", 2, ok, ""},
        {"[w]", "\n[a] and [", 2, ok, ""},
        {"[" + std::string(59, 'n') + "]", "\nN59", 2, ok, ""},
        {"[" + std::string(495, 'n') + "]", "\nN495", 2, ok, ""},
        {"[Noun]", "\n", 1, unknown, "Noun"},
        {"[noun ]", "\n", 1, unknown, "noun "},
        {"[a] [" + std::string(60, 'n') + "]", "\nA ", 2, unknown, std::string(60, 'n')},
        {"ab[", "\nab", 1, missing, ""},
        {"[a]x[b", "\nAx", 2, missing, ""},
        {"[a]x[nope]y[b]", "\nAx", 2, unknown, "nope"},
    };
    for (const PlaceholderCase& c : cases) {
        PhraseStore store;
        load_text(store, CLASSES + "?" + c.phrase + "\n");
        RandomSource source = seeded(7);
        Capture out;
        const ExpansionResult result = expand_phrase(store, source, out.get());
        EXPECT_EQ(out.text(), c.output) << "[" << c.phrase << "]";
        EXPECT_EQ(result.fault, c.fault) << "[" << c.phrase << "]";
        EXPECT_EQ(std::string(result.name), c.name) << "[" << c.phrase << "]";
        EXPECT_EQ(store.phrases[0], c.phrase) << "the template stays as stored";
        RandomSource expected = seeded(7);
        for (int i = 0; i < c.draws; ++i) {
            random_next(expected);
        }
        EXPECT_EQ(source.state, expected.state) << "[" << c.phrase << "] draws";
    }
}

TEST(Expansion, EarlierClassOfOneNameWins) {
    PhraseStore store;
    load_text(store, "?[d]\n*d\nfirst\none\n*d\nsecond\n");
    RandomSource source = seeded(3);
    const std::string out = expand_times(store, source, 20);
    EXPECT_EQ(out.find("second"), std::string::npos) << out;
    EXPECT_NE(out.find("first"), std::string::npos) << out;
}

TEST(Expansion, NoTemplatesGiveNewlinesAndStillDraw) {
    PhraseStore store;
    load_text(store, "*a\nx\n");
    RandomSource source = seeded(1);
    EXPECT_EQ(expand_times(store, source, 20), std::string(20, '\n'));
    RandomSource expected = seeded(1);
    for (int i = 0; i < 20; ++i) {
        random_next(expected);
    }
    EXPECT_EQ(source.state, expected.state);
}

TEST(Expansion, WriteFailureIsAFault) {
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    PhraseStore store;
    load_text(store, "?text\n");
    RandomSource source;
    EXPECT_EQ(expand_phrase(store, source, full).fault, ExpansionFault::WRITE_FAILED);
    std::fclose(full);
}

struct MessageCase {
    std::string file;
    std::string output;
    std::string message;
};

TEST(Expansion, ProgramExpansionReportsAndEndsTheRun) {
    // Seeded with 12345 and one draw taken, the next draw, 24996, picks phrase 1 of 2.
    const MessageCase cases[] = {
        {"?fine\n?so far [a] then [\n*a\nword\n", "\nso far word then ",
         "ERROR: missing ] in phrase 1\n(so far [a] then [)"},
        {"?fine\n?a [] b\n", "\na ", "\nERROR: Unknown class [] in phrase [a [] b]\n"},
        {"?fine\n?a [x] b\n*X\nw\n", "\na ", "\nERROR: Unknown class [x] in phrase [a [x] b]\n"},
    };
    for (const MessageCase& c : cases) {
        PhraseStore store;
        load_text(store, c.file);
        RandomSource source = seeded(12345);
        random_next(source);
        Capture out;
        test::RunEndCatcher catcher;
        try {
            expand_random_phrase(store, source, out.get());
            ADD_FAILURE() << "the run went on";
        } catch (const test::RunEnded& ended) {
            EXPECT_EQ(ended.status, 1);
        }
        EXPECT_EQ(out.text(), c.output);
        EXPECT_EQ(catcher.error_text(), c.message);
    }
}

}  // namespace
}  // namespace talkmill
