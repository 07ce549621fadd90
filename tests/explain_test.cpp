// A run explained and the phrases found, against the slow way: every one of
// the 65,536 runs expanded phrase by phrase by the program's own expansion,
// on a store whose words are swapped for tokens that name them, so that each
// phrase shows its template (the expansion's result) and the words it drew.
#include "check/analysis/explain.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "generation/expansion.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"
#include "test_support.h"

namespace talkmill {
namespace {

constexpr char TOKEN_START = '\x01';
constexpr char TOKEN_END = '\x02';
constexpr size_t SINK_CAPACITY = 64;

// One phrase of a run as the expansion wrote it.
struct ModelPhrase {
    int16_t phrase = 0;
    std::vector<int16_t> words;  // the words printed, in order
    std::string text;
    ExpansionFault fault = ExpansionFault::NONE;
};

// One distinct phrase of a template: how often the runs print it, the lowest seed.
struct Seen {
    uint32_t count = 0;
    uint16_t seed = 0;
};

// A phrase of a template, as distinct phrases are told apart.
using TemplateText = std::pair<int16_t, std::string>;

struct TemplateTextHash {
    size_t operator()(const TemplateText& key) const {
        return std::hash<std::string>()(key.second) ^ static_cast<size_t>(key.first);
    }
};

// What the expansion gives for a file: each seed's run and, for each text
// asked, the phrases that hold it by template and bytes.
struct Model {
    std::vector<std::vector<ModelPhrase>> runs;                                     // by seed
    std::vector<std::unordered_map<TemplateText, Seen, TemplateTextHash>> holding;  // by text
};

Model expand_every_run(const std::string& file, const std::vector<std::string>& texts) {
    EXPECT_EQ(file.find_first_of(std::string{TOKEN_START, TOKEN_END}), std::string::npos);
    PhraseStore store;
    test::load_text(store, file);
    std::vector<std::string> words;
    std::vector<std::string> tokens;
    for (int16_t w = 0; w < store.word_count; ++w) {
        words.emplace_back(store.words[w]);
        tokens.push_back(TOKEN_START + std::to_string(w) + TOKEN_END);
    }
    for (int16_t w = 0; w < store.word_count; ++w) {
        store.words[w] = tokens[static_cast<size_t>(w)];
    }
    Model model;
    model.runs.resize(SEED_COUNT);
    model.holding.resize(texts.size());
    test::StringSink out(SINK_CAPACITY);
    std::unordered_map<TemplateText, Seen, TemplateTextHash> every;  // every phrase
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        RandomSource source;
        random_seed(source, static_cast<uint16_t>(seed));
        for (int place = 0; place < PHRASES_PER_RUN; ++place) {
            const ExpansionResult result = expand_phrase(store, source, out.get());
            const std::string written = out.take();
            ModelPhrase phrase;
            phrase.phrase = store.phrase_count == 0 ? int16_t{-1} : result.phrase;
            phrase.fault = result.fault;
            EXPECT_EQ(written.substr(0, 1), "\n");
            for (size_t at = 1; at < written.size(); ++at) {
                if (written[at] != TOKEN_START) {
                    phrase.text += written[at];
                    continue;
                }
                const size_t end = written.find(TOKEN_END, at);
                const auto w =
                    static_cast<int16_t>(std::stoi(written.substr(at + 1, end - at - 1)));
                phrase.words.push_back(w);
                phrase.text += words[static_cast<size_t>(w)];
                at = end;
            }
            Seen& seen = every[{phrase.phrase, phrase.text}];
            seen.seed = seen.count++ == 0 ? static_cast<uint16_t>(seed) : seen.seed;
            const bool ends = phrase.fault != ExpansionFault::NONE;
            model.runs[seed].push_back(std::move(phrase));
            if (ends) {
                break;
            }
        }
    }
    for (const auto& [phrase, seen] : every) {
        for (size_t i = 0; i < texts.size(); ++i) {
            if (phrase.second.find(texts[i]) != std::string::npos) {
                model.holding[i].emplace(phrase, seen);
            }
        }
    }
    return model;
}

// Every run of file explained, and the phrases that hold each of texts
// found, against the expansion.
void expect_every_run_explained(const std::string& file, const std::vector<std::string>& texts) {
    const std::string what = test::visible(file);
    const Model model = expand_every_run(file, texts);
    const CheckResult checked = test::check_text(file);
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        const std::vector<ExplainedPhrase> run = explain_run(checked, static_cast<uint16_t>(seed));
        const std::vector<ModelPhrase>& expected = model.runs[seed];
        ASSERT_EQ(run.size(), expected.size()) << what << " seed " << seed;
        for (size_t i = 0; i < run.size(); ++i) {
            const ExplainedPhrase& phrase = run[i];
            EXPECT_EQ(phrase.place, static_cast<int>(i) + 1);
            ASSERT_EQ(phrase.phrase, expected[i].phrase) << what << " seed " << seed << " #" << i;
            EXPECT_EQ(explained_text(checked, phrase), expected[i].text)
                << what << " seed " << seed << " #" << i;
            EXPECT_EQ(phrase.fault, expected[i].fault) << what << " seed " << seed << " #" << i;
            std::vector<int16_t> printed;
            for (const DrawnWord& drawn : phrase.words) {
                if (drawn.word >= 0) {
                    printed.push_back(drawn.word);
                }
            }
            ASSERT_EQ(printed, expected[i].words) << what << " seed " << seed << " #" << i;
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string looked = what + " holding " + test::visible(texts[i]);
        const FoundPhrases found = find_phrases(checked, texts[i], SIZE_MAX);
        // The runs one at a time find the same, in the same order.
        const FoundPhrases scalar =
            find_phrases(checked, texts[i], SIZE_MAX, Stepping::ONE_AT_A_TIME);
        EXPECT_EQ(scalar.distinct, found.distinct) << looked;
        EXPECT_EQ(scalar.prints, found.prints) << looked;
        ASSERT_EQ(scalar.listed.size(), found.listed.size()) << looked;
        for (size_t p = 0; p < found.listed.size(); ++p) {
            EXPECT_EQ(std::tuple(scalar.listed[p].text, scalar.listed[p].count,
                                 scalar.listed[p].seed, scalar.listed[p].phrase),
                      std::tuple(found.listed[p].text, found.listed[p].count, found.listed[p].seed,
                                 found.listed[p].phrase))
                << looked;
        }
        const auto& expected = model.holding[i];
        EXPECT_EQ(found.distinct, expected.size()) << looked;
        ASSERT_EQ(found.listed.size(), expected.size()) << looked;
        uint64_t prints = 0;
        for (size_t p = 0; p < found.listed.size(); ++p) {
            const FoundPhrase& listed = found.listed[p];
            const auto seen = expected.find({listed.phrase, listed.text});
            ASSERT_NE(seen, expected.end()) << looked << ": " << test::visible(listed.text);
            EXPECT_EQ(listed.count, seen->second.count) << looked;
            EXPECT_EQ(listed.seed, seen->second.seed) << looked;
            if (p > 0) {
                const FoundPhrase& before = found.listed[p - 1];
                EXPECT_TRUE(std::tuple(-static_cast<int64_t>(before.count), before.seed) <=
                            std::tuple(-static_cast<int64_t>(listed.count), listed.seed))
                    << looked << ": most printed first, then the lowest seed";
            }
            prints += listed.count;
        }
        EXPECT_EQ(found.prints, prints) << looked;
        const FoundPhrases first = find_phrases(checked, texts[i], 2);
        EXPECT_EQ(first.distinct, found.distinct) << looked;
        EXPECT_EQ(first.listed.size(), std::min<size_t>(2, found.listed.size())) << looked;
        for (size_t p = 0; p < first.listed.size(); ++p) {
            EXPECT_EQ(first.listed[p].text, found.listed[p].text) << looked;
        }
    }
}

TEST(Explain, EveryRunOfSmallFilesAgainstTheExpansion) {
    const std::string long_piece = std::string(490, 'x');
    const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
        // a class whose header stands twice: its placeholder draws from the first;
        // a class without words prints nothing; a template without placeholders
        {"?[a] and [b]\n?[e]!\n?Calm.\n*a\nx\ny\n*b\np\nq\nr\n*a\nz\n*e\n",
         {"x and", "y and q", "!", "Calm.", "z", "and r"}},
        // a line cut into records of 499 bytes, each piece a template, and a cut word
        {"?" + long_piece + "[a]xx?" + long_piece + "[a]?[b]\n*a\n" + std::string(600, 'w') +
             "\nv\n*b\nu\n",
         {"xxv", std::string(40, 'w') + "xx", "wwwu", "u", "vx"}},
        // CR LF line ends, a lone CR inside a template and a word, a 0x1A and bytes after it
        {"?The [a]\r\n?fo\ro [a]\r\n*a\r\nx\ry\r\nz\r\n\x1a?[nothing]\n",
         {"foo", "The xy", "oz", "o x", "\r", "y\r", "\x1a", "\x1a?"}},
        // faults: a run stops at an unknown class or a missing ], with its partial phrase
        {"?Say [a] to [nobody] or [a].\n?The [a] said [b\n?[a]\n*a\nx\ny\n",
         {"Say x to ", "The y said", "x", "nobody", "Say "}},
        // no templates at all: every run prints newlines alone
        {"*a\nx\n", {"x"}},
        // templates none of whose pieces can start the text beside those
        // that can: across a literal's end and a word, within one word, over
        // several words, and in a phrase a fault cuts short
        {"?ab[a]\n?zz[b]\n?[b][b]q\n?[a]-[nobody]\n*a\nc\nd\ncd\n*b\ny\nyy\n",
         {"bc", "zzy", "c", "yyy", "yq", "yyyyq", "d-", "q"}},
        // states that an empty literal keeps apart, and others that a literal
        // leads to one, before the draws that make the match
        {"?[a][b]\n?[a] [b].[c]\n*a\na\nx\nxa\n*b\nab\nb\ny\n*c\nc\nd\n",
         {"ab", "ab.c", "a ab", "xab", "b.d"}},
        // a match that can come before and after a placeholder that cannot make one
        {"?[a] [b] [a]\n*a\nz\nq\n*b\nq\n", {"z", "q z", "q q", "z q q"}},
        // a first draw among more words than the bits that tell them apart
        {"?<[a]>[a]\n*a\n" +
             [] {
                 std::string words;
                 for (int w = 0; w < 70; ++w) {
                     words += "w" + std::to_string(w) + "\n";
                 }
                 return words;
             }(),
         {"w6", "9>w", "<w69>w1", ">w"}},
        // texts that overlap themselves, over words that cut them anywhere
        {"?[a][a][a][a][a]\n?a[b]b[a]\n*a\na\nab\nb\n\naab\n*b\nab\nba\n",
         {"aab", "abab", "aaa", "baab", "aabaab", "bb", "a", "ababab"}},
    };
    for (const auto& [file, texts] : files) {
        expect_every_run_explained(file, texts);
    }
}

TEST(Explain, EveryRunOfRandomFilesAgainstTheExpansion) {
    std::mt19937 random(20270104);
    const std::vector<std::string> texts = {"a",    "ab",  "ba b", "aab",
                                            "abab", "b]a", "p1 ",  "w0.1w"};
    for (int i = 0; i < 12; ++i) {
        const bool distinct = i % 3 == 0;
        expect_every_run_explained(
            test::random_data_file(random,
                                   {.classes = 4, .templates = 6, .distinct_texts = distinct}),
            texts);
    }
}

TEST(Explain, CutShortSaysWhy) {
    const CheckResult checked = test::check_text("?[a] to [nobody]\n?[a] [b\n?[]\n?[a]\n*a\nx\n");
    EXPECT_EQ(cut_short_text(checked, 0), "unknown class [nobody]");
    EXPECT_EQ(cut_short_text(checked, 1), "missing ]");
    EXPECT_EQ(cut_short_text(checked, 2), "unknown class []");
    EXPECT_EQ(cut_short_text(checked, 3), "");
}

// Spans in the file's bytes, whatever the reading rules dropped: a CR LF
// file, a lone CR, a BOM, and a template that is the second piece of a cut line.
TEST(Explain, SpansSelectTheTextsInTheFile) {
    const std::string file =
        "\xef\xbb\xbf;c\r\n?a\rb [k]\r\n*k\r\n w\rx\r\n?" + std::string(498, 'y') + "?z[k]\n";
    const CheckResult checked = test::check_text(file);
    const LoadTrace& trace = *checked.trace;
    struct Case {
        const RecordPlace& place;
        uint64_t line;
        size_t from;
        size_t to;
        TextSpan span;
    };
    const Case cases[] = {
        {trace.phrase_places[0], 2, 0, 6, {8, 15, 2, 2}},       // "a\rb [k]"
        {trace.phrase_places[0], 2, 3, 6, {12, 15, 2, 6}},      // its "[k]"
        {trace.word_places[0], 4, 0, 3, {21, 25, 4, 1}},        // " w\rx"
        {trace.phrase_places[2], 5, 0, 4, {527, 531, 5, 501}},  // "z[k]" after 499 bytes
    };
    for (const Case& c : cases) {
        const TextSpan span = text_span(file, c.place, c.line, c.from, c.to);
        EXPECT_EQ(std::tuple(span.begin, span.end, span.line, span.column),
                  std::tuple(c.span.begin, c.span.end, c.span.line, c.span.column))
            << test::visible(file.substr(span.begin, span.end - span.begin));
    }
}

}  // namespace
}  // namespace talkmill
