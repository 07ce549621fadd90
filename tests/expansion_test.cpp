// Phrase expansion: the placeholder rules, the order of draws, and both faults.
#include "generation/expansion.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "generation/phrase_run.h"
#include "test_support.h"

namespace talkmill {
namespace {

using test::load_text;

// Small enough that words and literals are split across its drains.
constexpr size_t SINK_CAPACITY = 7;

// Two sources of one seed step alike, which lets the tests below count draws by comparing states.
RandomSource seeded(uint16_t seed) {
    RandomSource source;
    random_seed(source, seed);
    return source;
}

// The source is the caller's and moves on with each phrase, so its state can be checked
// afterwards. The text comes back whole, however often the small sink drained.
std::string expand_times(const PhraseStore& store, RandomSource& source, int times) {
    test::StringSink out(SINK_CAPACITY);
    for (int i = 0; i < times; ++i) {
        EXPECT_EQ(expand_phrase(store, source, out.get()).fault, ExpansionFault::NONE);
    }
    return out.take();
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

// The output is what is written before the fault, if there is one, and starts with the line feed
// that leads a phrase.
struct PlaceholderCase {
    std::string phrase;
    std::string output;
    // One draw for the template, even when there is just one, and one for each placeholder whose
    // class is found. So [a]x[nope]y[b] takes 2: it stops at [nope] before drawing for it.
    int draws;
    ExpansionFault fault;
    std::string name;  // the unknown class
};

TEST(Expansion, PlaceholderRules) {
    const auto ok = ExpansionFault::NONE;
    const auto missing = ExpansionFault::MISSING_BRACKET;
    const auto unknown = ExpansionFault::UNKNOWN_CLASS;
    // A name runs from the first [ to the next ], so [[x]] asks for class [x and leaves a ] to
    // print. Names must match in letter case and blanks, and a drawn word is printed as it stands,
    // brackets included. A class without words still costs its draw.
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
        test::StringSink out(SINK_CAPACITY);
        const ExpansionResult result = expand_phrase(store, source, out.get());
        EXPECT_EQ(out.take(), c.output) << "[" << c.phrase << "]";
        EXPECT_EQ(result.fault, c.fault) << "[" << c.phrase << "]";
        EXPECT_EQ(std::string(result.name), c.name) << "[" << c.phrase << "]";
        EXPECT_EQ(store.phrases[0], c.phrase) << "the template stays as stored";
        // A second source of the same seed is stepped by the expected number of draws. Equal
        // states then mean that the expansion drew as often, which the output alone could not show
        // for classes of one word.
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
    // Seeing a word of the earlier class guards against passing on output that holds no words at
    // all.
    EXPECT_NE(out.find("first"), std::string::npos) << out;
}

TEST(Expansion, NoTemplatesGiveNewlinesAndStillDraw) {
    PhraseStore store;
    load_text(store, "*a\nx\n");
    RandomSource source = seeded(1);
    // With no template to take, a phrase is its leading line feed alone, and it still costs one
    // draw, as the states below show.
    EXPECT_EQ(expand_times(store, source, 20), std::string(20, '\n'));
    RandomSource expected = seeded(1);
    for (int i = 0; i < 20; ++i) {
        random_next(expected);
    }
    EXPECT_EQ(source.state, expected.state);
}

// Refuses to empty the buffer, so the sink can take no more than its room.
bool fail_to_drain(OutputSink&) { return false; }

TEST(Expansion, WriteFailureIsAFault) {
    PhraseStore store;
    load_text(store, "?text [a] more\n*a\nword\n");
    // The whole phrase is 15 bytes, so each of these is too small. They cut it before the line
    // feed, after it, at the end of a literal, inside the word and one byte short.
    for (const size_t room : {0, 1, 5, 9, 14}) {
        std::array<char, 16> buffer{};
        OutputSink failing{buffer.data(), 0, room, fail_to_drain};
        RandomSource source;
        EXPECT_EQ(expand_phrase(store, source, failing).fault, ExpansionFault::WRITE_FAILED)
            << room << " bytes of room";
        // What fitted before the failure must be there in full, with the buffer filled to its
        // room.
        EXPECT_EQ(std::string(buffer.data(), failing.size), std::string("\ntext word more", room));
    }
    std::array<char, 16> buffer{};
    // Sixteen bytes hold all 15, so the failing drain does no harm here.
    OutputSink roomy{buffer.data(), 0, buffer.size(), fail_to_drain};
    RandomSource source;
    EXPECT_EQ(expand_phrase(store, source, roomy).fault, ExpansionFault::NONE);
}

TEST(Expansion, RunLoopTakesTwentyPhrasesFromTheSeed) {
    PhraseStore store;
    load_text(store, "?[a][b]\n*a\nx\ny\n*b\np\nq\nr\n");
    test::StringSink out(SINK_CAPACITY);
    EXPECT_EQ(run_phrases(store, 1, out.get()).fault, ExpansionFault::NONE);
    EXPECT_EQ(out.take(),
              "\nxq\nxp\nxr\nxq\nyq\nxr\nyr\nxq\nyr\nxq\nyq\nxq\nyq\nyq\nxp\nyp\nyq\nyp\nxq\nyp");
    PhraseStore failing;
    load_text(failing, "?fine\n?so far [a] then [\n*a\nword\n");
    test::StringSink stopped(SINK_CAPACITY);
    // Seed 12345 takes template 0 for the first phrase and template 1 for the second, so one good
    // phrase stands before the fault.
    const ExpansionResult result = run_phrases(failing, 12345, stopped.get());
    EXPECT_EQ(result.fault, ExpansionFault::MISSING_BRACKET);
    EXPECT_EQ(result.phrase, 1);
    EXPECT_EQ(stopped.take(), "\nfine\nso far word then ") << "the run stops at its first fault";
}

}  // namespace
}  // namespace talkmill
