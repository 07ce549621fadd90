// The phrases of the runs against the slow way: each of the 65,536 runs
// expanded by the program's own run on a store whose templates each begin
// with a mark of their number, which draws as the file's store does and
// shows which template printed each phrase.
#include "check/analysis/phrases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generation/phrase_run.h"
#include "test_support.h"

namespace talkmill {
namespace {

constexpr size_t RUN_SINK_CAPACITY = 64;
constexpr char MARK = '\x1d';
constexpr char MARK_END = '\x1e';

// One distinct phrase of a template: how often the runs print it, the lowest seed.
struct Seen {
    uint32_t count = 0;
    uint16_t seed = 0;
};

// Every phrase every run prints, by template, and the phrases of each seed's run.
struct Reference {
    std::vector<std::map<std::string, Seen>> templates;
    std::vector<std::vector<std::pair<size_t, std::string>>> runs;  // by seed
};

Reference expand_every_run(const std::string& file) {
    PhraseStore store;
    test::load_text(store, file);
    EXPECT_EQ(file.find_first_of(std::string{MARK, MARK_END}), std::string::npos);
    std::vector<std::string> marked;
    marked.reserve(static_cast<size_t>(store.phrase_count));
    for (int16_t t = 0; t < store.phrase_count; ++t) {
        marked.push_back(MARK + std::to_string(t) + MARK_END + std::string(store.phrases[t]));
        store.phrases[t] = marked.back();
    }
    Reference reference;
    reference.templates.resize(static_cast<size_t>(store.phrase_count));
    reference.runs.resize(SEED_COUNT);
    test::StringSink output(RUN_SINK_CAPACITY);
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        run_phrases(store, static_cast<uint16_t>(seed), output.get());
        const std::string text = output.take();
        for (size_t at = text.find(MARK); at != std::string::npos;) {
            const size_t end = text.find(MARK_END, at);
            const size_t t = std::stoul(text.substr(at + 1, end - at - 1));
            const size_t next = text.find(MARK, end);
            std::string phrase =
                text.substr(end + 1, next == std::string::npos ? next : next - end - 2);
            Seen& seen = reference.templates[t][phrase];
            seen.seed = seen.count++ == 0 ? static_cast<uint16_t>(seed) : seen.seed;
            reference.runs[seed].emplace_back(t, std::move(phrase));
            at = next;
        }
    }
    return reference;
}

// The file's phrases, every template's and each one's, against the expansion.
void expect_phrases_of_every_run(const std::string& file) {
    const std::string what = test::visible(file);
    const Reference reference = expand_every_run(file);
    const CheckResult checked = test::check_text(file);
    const std::vector<TemplatePhrases> every = every_template_phrases(checked, PHRASES_LISTED);
    ASSERT_EQ(every.size(), reference.templates.size()) << what;
    std::set<std::string> all;
    for (size_t t = 0; t < every.size(); ++t) {
        const std::map<std::string, Seen>& expected = reference.templates[t];
        for (const TemplatePhrases& phrases :
             {every[t], template_phrases(checked, static_cast<int16_t>(t))}) {
            EXPECT_EQ(phrases.index, static_cast<int16_t>(t)) << what;
            EXPECT_EQ(phrases.distinct, expected.size()) << what << " phrase " << t;
            ASSERT_EQ(phrases.listed.size(), expected.size()) << what << " phrase " << t;
            uint32_t prints = 0;
            for (size_t i = 0; i < phrases.listed.size(); ++i) {
                const PrintedPhrase& listed = phrases.listed[i];
                const auto found = expected.find(listed.text);
                ASSERT_NE(found, expected.end())
                    << what << " phrase " << t << ": " << test::visible(listed.text);
                EXPECT_EQ(listed.count, found->second.count) << what << " phrase " << t;
                EXPECT_EQ(listed.seed, found->second.seed) << what << " phrase " << t;
                if (i > 0) {
                    const PrintedPhrase& before = phrases.listed[i - 1];
                    EXPECT_TRUE(before.count > listed.count ||
                                (before.count == listed.count && before.seed <= listed.seed))
                        << what << " phrase " << t << ": most printed first";
                }
                prints += listed.count;
            }
            EXPECT_EQ(phrases.prints, prints) << what << " phrase " << t;
        }
        for (const auto& [text, seen] : expected) {
            all.insert(text);
        }
    }
    // All of them, sorted by their bytes, each with the lowest seed that
    // prints it and the template that prints it first in that run.
    const AllPhrases every_phrase = all_phrases(checked);
    EXPECT_FALSE(every_phrase.too_many) << what;
    ASSERT_EQ(every_phrase.phrases.size(), all.size()) << what;
    auto expected_text = all.begin();
    for (const SampledPhrase& phrase : every_phrase.phrases) {
        EXPECT_EQ(phrase.text, *expected_text++) << what;
        uint32_t lowest = SEED_COUNT;
        for (const std::map<std::string, Seen>& phrases : reference.templates) {
            const auto found = phrases.find(phrase.text);
            lowest =
                found == phrases.end() ? lowest : std::min<uint32_t>(lowest, found->second.seed);
        }
        EXPECT_EQ(phrase.seed, lowest) << what << ": " << test::visible(phrase.text);
        const auto& run = reference.runs[lowest];
        const auto first = std::find_if(run.begin(), run.end(), [&](const auto& printed) {
            return printed.second == phrase.text;
        });
        ASSERT_NE(first, run.end()) << what;
        EXPECT_EQ(static_cast<size_t>(phrase.index), first->first) << what;
    }
    // Samples of a few, of all and of more than all: distinct phrases, each
    // printed by its seed's run from its template.
    for (const size_t count : {size_t{1}, size_t{3}, all.size(), all.size() + 5}) {
        const std::vector<SampledPhrase> sample = sample_phrases(checked, count);
        EXPECT_EQ(sample.size(), std::min(count, all.size())) << what << " sample of " << count;
        std::set<std::string> texts;
        for (const SampledPhrase& sampled : sample) {
            EXPECT_TRUE(texts.insert(sampled.text).second)
                << what << ": twice in a sample: " << test::visible(sampled.text);
            const auto& run = reference.runs[sampled.seed];
            EXPECT_NE(std::find(run.begin(), run.end(),
                                std::pair{static_cast<size_t>(sampled.index), sampled.text}),
                      run.end())
                << what << ": seed " << sampled.seed << " prints no "
                << test::visible(sampled.text);
        }
    }
}

TEST(Phrases, EveryTemplateAndTheSampleMatchTheFullExpansion) {
    const std::vector<std::string> files = {
        // no templates; a template without placeholders
        "*a\nx\n",
        "?Hello.\n",
        // an empty class, beside one of words
        "?[none] and [a].\n*none\n*a\nx\ny\n",
        // a faulty template: runs that draw it stop there, with its partial phrase
        "?The [a] said [b\n?[a] [a].\n*a\nx\ny\nz\n",
        "?Say [a] to [nobody] or [a].\n?[a]\n*a\nx\ny\n",
        // two templates that print the same phrases, and words that print alike
        "?[a][a]\n?[b]\n*a\nx\nxx\n\n*b\nxx\nxxx\nx\n",
        "?xy[a][a]\n*a\nabcde\nabcdeabcde\n",
        // words of bytes that are not UTF-8, and equal words
        "?\xff[a]\xfe\n?[a] [a]\n*a\n\xc3\n\xc3\n\x80\x80\n",
        // many distinct phrases
        "?[a] [b] [a] [b]\n*a\n1\n2\n3\n4\n5\n6\n7\n8\n9\n*b\nq\nr\ns\nt\nu\nv\nw\n",
        // a word and the literal after it that begin a longer word and that
        // literal: "a" + " b" + " b" prints what "a b" + " b" + "" does
        "?[a] b[c]\n*a\na\na b\n*c\n b\n\n",
        // the same words after other literals cannot cut alike
        "?[a], [c]!\n?[a][c]\n*a\na\na b\nab\n*c\n b\nb\n\n",
        // more choices of words than a table of one slot a choice holds
        // (2^16), few of different texts; and more than 2^64 (3^41), of
        // words that cut alike, which print few phrases
        "?[a][a][a]\n*a\n" + test::repeat("x\n", 49) + "y\n",
        "?" + test::repeat("[a]", 41) + "\n*a\nx\nx\nxx\n",
        // more than 2^16 choices (10^5) of distinct texts that cannot cut
        // alike, drawn by one phrase in 20: told apart by their draws alone,
        // each counted once
        "?[a] [a] [a] [a] [a]\n" + test::repeat("?-\n", 19) + "*a\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n",
        // more templates than the lanes pick jumps for from a register (8)
        test::repeat("?[a] [b].\n?[b][a]\n?[a]\n", 4) + "*a\nx\ny\nxy\n*b\nz\nyz\n",
        // more templates than are walked in lanes each on its own (16):
        // all of them in one walk, filed by template
        test::repeat("?[a] [b].\n?[b][a]\n?[a]\n", 6) + "*a\nx\ny\nxy\n*b\nz\nyz\n",
    };
    for (const std::string& file : files) {
        expect_phrases_of_every_run(file);
    }
}

// Texts that a polynomial hash modulo 2^64 cannot tell apart, the
// Thue-Morse sequence and its swap, are still two phrases of one template.
TEST(Phrases, PhrasesThatHashAlikeAreToldApartByTheirBytes) {
    const auto swapped_ab = [](std::string text) {
        for (char& c : text) {
            c = c == 'a' ? 'b' : 'a';
        }
        return text;
    };
    std::string morse = "a";
    while (morse.size() < 1024) {
        morse += swapped_ab(morse);
    }
    const std::string swapped = swapped_ab(morse);
    std::string file = "?[a][b][c][d]\n";
    for (const char* name : {"a", "b", "c", "d"}) {
        file += std::string("*") + name + "\n";
        const size_t k = static_cast<size_t>(name[0] - 'a');
        file += morse.substr(k * 256, 256) + "\n" + swapped.substr(k * 256, 256) + "\n";
    }
    const CheckResult checked = test::check_text(file);
    const TemplatePhrases phrases = template_phrases(checked, 0);
    std::set<std::string> texts;
    for (const PrintedPhrase& listed : phrases.listed) {
        texts.insert(listed.text);
    }
    EXPECT_EQ(phrases.distinct, 16U);
    EXPECT_EQ(texts.size(), 16U);
    EXPECT_TRUE(texts.count(morse) == 1 && texts.count(swapped) == 1);
}

// A listing of at most `most` phrases lists the most printed `most` of them.
TEST(Phrases, AListingStopsAtTheMostAsked) {
    const CheckResult checked = test::check_text("?[a] [b]\n*a\n1\n2\n3\n4\n*b\nx\ny\nz\n");
    const TemplatePhrases whole = template_phrases(checked, 0);
    ASSERT_EQ(whole.distinct, 12U);
    ASSERT_EQ(whole.listed.size(), 12U);
    for (const size_t most :
         {size_t{0}, size_t{1}, size_t{5}, size_t{11}, size_t{12}, size_t{13}}) {
        for (const TemplatePhrases& phrases :
             {template_phrases(checked, 0, most), every_template_phrases(checked, most).at(0)}) {
            EXPECT_EQ(phrases.distinct, 12U) << most;
            EXPECT_EQ(phrases.prints, whole.prints) << most;
            ASSERT_EQ(phrases.listed.size(), std::min<size_t>(most, 12)) << most;
            for (size_t i = 0; i < phrases.listed.size(); ++i) {
                EXPECT_EQ(phrases.listed[i].text, whole.listed[i].text) << most;
                EXPECT_EQ(phrases.listed[i].count, whole.listed[i].count) << most;
            }
        }
    }
}

// Past either bound a listing of all is not made: more than ALL_PHRASES_MOST
// phrases, or more than ALL_PHRASE_BYTES_MOST of them in fewer.
TEST(Phrases, AListingOfAllHasBounds) {
    const std::string long_words =
        "*a\n" + std::string(490, 'x') + "\n" + std::string(490, 'y') + "\n";
    const std::vector<std::pair<std::string, bool>> files = {
        {"?[a][a][a][a]\n*a\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", false},       // 10^4
        {"?[a][a][a][a][a][a]\n*a\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", true},  // most of 10^6
        {"?" + test::repeat("[a]", 11) + "\n" + long_words, false},         // 2048 of 5390 bytes
        {"?" + test::repeat("[a]", 12) + "\n" + long_words, true},          // 4096 of 5880 bytes
    };
    for (const auto& [file, too_many] : files) {
        const AllPhrases all = all_phrases(test::check_text(file));
        EXPECT_EQ(all.too_many, too_many) << file.substr(0, 40);
        EXPECT_EQ(all.phrases.empty(), too_many) << file.substr(0, 40);
    }
}

TEST(Phrases, ALineSaysWhatItHolds) {
    const CheckResult checked = test::check_text(";c\n?[a]\n*a\nx\n\n*b\n");
    const std::vector<std::pair<uint64_t, std::string>> lines = {
        {1, "line 1 holds no template: it is a comment, or a word before the first class header"},
        {3, "line 3 is the header of class [a], not a template"},
        {4, "line 4 is a word of class [a], not a template"},
        {5, "line 5 is an empty word of class [a], not a template"},
        {6, "line 6 is the header of class [b], not a template"},
        {0, "line 0 is past the end of the file, which has 6 lines"},
        {7, "line 7 is past the end of the file, which has 6 lines"},
    };
    EXPECT_EQ(template_on_line(checked, 2).index, 0);
    for (const auto& [line, what] : lines) {
        const LineTemplate found = template_on_line(checked, line);
        EXPECT_EQ(found.index, -1) << line;
        EXPECT_EQ(found.what, what);
    }
    // The last line, a word, is in the file.
    const CheckResult short_file = test::check_text("?[a]\n*a\nx\n");
    EXPECT_EQ(template_on_line(short_file, 3).what,
              "line 3 is a word of class [a], not a template");
    EXPECT_EQ(template_on_line(short_file, 4).what,
              "line 4 is past the end of the file, which has 3 lines");
}

}  // namespace
}  // namespace talkmill
