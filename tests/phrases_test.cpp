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

TEST(Phrases, ALineSaysWhatItHolds) {
    const CheckResult checked = test::check_text(";c\n?[a]\n*a\nx\n\n*b\n");
    const std::vector<std::pair<uint64_t, std::string>> lines = {
        {1, "line 1 holds no template: it is a comment, or a word before the first class header"},
        {3, "line 3 is the header of class [a], not a template"},
        {4, "line 4 is a word of class [a], not a template"},
        {5, "line 5 is an empty word of class [a], not a template"},
        {0, "line 0 is past the end of the file, which has 6 lines"},
        {7, "line 7 is past the end of the file, which has 6 lines"},
    };
    EXPECT_EQ(template_on_line(checked, 2).index, 0);
    for (const auto& [line, what] : lines) {
        const LineTemplate found = template_on_line(checked, line);
        EXPECT_EQ(found.index, -1) << line;
        EXPECT_EQ(found.what, what);
    }
}

}  // namespace
}  // namespace talkmill
