// The class lookup and the store's listing.
#include "phrase_data/phrase_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_short.h"
#include "test_support.h"

namespace talkmill {
namespace {

using test::dump;
using test::load_text;

// The store is dumped without any load, so its default state alone must give zero counts and a
// "Classes:" heading with nothing under it.
TEST(PhraseStore, EmptyStoreListing) {
    PhraseStore store;
    EXPECT_EQ(dump(store),
              "\n\nTALKMILL!\n\nDebug data\nNumber of classes:\t0\nNumber of phrases:\t0\n"
              "\nClasses:\n");
}

// The words lie in one sequence that the classes share: a, b, c, an empty word, then "d e". So
// [two] covers words 0 and 1, [none] covers nothing at 2, and [three] covers 2 to 4. The template
// line between the classes shifts no window, and the blank line inside [three] counts as a word.
TEST(PhraseStore, ListingWalksTheWindows) {
    PhraseStore store;
    load_text(store, "*two\na\nb\n?p\n*none\n*three\nc\n\nd e\n");
    EXPECT_EQ(dump(store),
              "\n\nTALKMILL!\n\nDebug data\nNumber of classes:\t3\nNumber of phrases:\t1\n"
              "\nClasses:\n"
              "Class name [two] Number of words[2]\n\ta\n\tb\n"
              "Class name [none] Number of words[0]\n"
              "Class name [three] Number of words[3]\n\tc\n\t\n\td e\n");
}

// A repeated header opens a second class instead of extending the first, and the listing shows
// both, although a lookup by name reaches only the earlier one.
TEST(PhraseStore, ListingShowsEveryClassOfOneName) {
    PhraseStore store;
    load_text(store, "*a\nx\n*a\ny\nz\n");
    EXPECT_EQ(dump(store),
              "\n\nTALKMILL!\n\nDebug data\nNumber of classes:\t2\nNumber of phrases:\t0\n"
              "\nClasses:\n"
              "Class name [a] Number of words[1]\n\tx\n"
              "Class name [a] Number of words[2]\n\ty\n\tz\n");
}

struct LookupCase {
    std::string name;
    int16_t index;  // -1: no class bears the name
    // Position of the class's first word among the words of all classes; not checked when index is
    // -1.
    int16_t start;
};

// A failed ASSERT here leaves only this helper: the remaining cases are skipped, but the calling
// test goes on.
void expect_lookups(const PhraseStore& store, const std::vector<LookupCase>& cases) {
    for (const LookupCase& c : cases) {
        const auto window = find_class(store, c.name);
        if (c.index < 0) {
            EXPECT_FALSE(window.has_value()) << "[" << test::visible(c.name) << "]";
            continue;
        }
        ASSERT_TRUE(window.has_value()) << "[" << c.name << "]";
        EXPECT_EQ(window->index, c.index) << "[" << c.name << "]";
        EXPECT_EQ(window->start, c.start) << "[" << c.name << "]";
    }
}

// The word counts before each class give the starts: [two] has 2 words, so [none] starts at 2;
// being empty, it leaves [three] at 2 as well. The second [two] starts at 5 and is never the
// answer, which puts the empty name at 6. The strings holding a zero byte are built with an
// explicit length, since they would otherwise end at that byte.
TEST(PhraseStore, FindClassMatchesWholeNamesAndGivesTheWindow) {
    PhraseStore store;
    load_text(
        store,
        "*two\na\nb\n*none\n*three\nc\nd\ne\n*two\nlate\n*\nempty-named\n*noun \nx\n*Noun\ny\n");
    expect_lookups(store, {
                              {"two", 0, 0},
                              {"none", 1, 2},
                              {"three", 2, 2},
                              {"", 4, 6},
                              {"noun ", 5, 7},
                              {"Noun", 6, 8},
                              {"noun", -1, 0},
                              {"tw", -1, 0},
                              {"twos", -1, 0},
                              {"NOUN", -1, 0},
                              {std::string("two\0", 4), -1, 0},
                              {std::string("\0", 1), -1, 0},
                          });
}

TEST(PhraseStore, FirstOfManyClassesOfANameWins) {
    // 100 classes, most of one name or empty, fill the index's probe runs.
    std::string file;
    // Each round of three adds one word for dup, none for the empty name and two for the numbered
    // class. So c5 starts at 3 + 1 = 4, and c98, after 32 full rounds, at 96 + 1 = 97.
    for (int k = 0; k < MAX_CLASSES; ++k) {
        file += k % 3 == 0   ? "*dup\nw\n"
                : k % 3 == 1 ? "*\n"
                             : "*c" + std::to_string(k) + "\nw\nw\n";
    }
    PhraseStore store;
    load_text(store, file);
    ASSERT_EQ(store.class_count, MAX_CLASSES);
    std::vector<LookupCase> cases = {{"dup", 0, 0}, {"", 1, 1}, {"c2", 2, 1}, {"c5", 5, 4}};
    for (int16_t k = 0; k < MAX_CLASSES; ++k) {
        const std::string name(store.class_names[k]);
        const auto window = find_class(store, name);
        ASSERT_TRUE(window.has_value()) << name;
        EXPECT_EQ(store.class_names[window->index], name);
        // Class k bears the name itself, so the first class of that name cannot come after k.
        EXPECT_LE(window->index, k);
    }
    // Class 99 is a dup, because 99 is divisible by 3, so no c99 exists.
    cases.push_back({"c99", -1, 0});
    cases.push_back({"c98", 98, 97});
    expect_lookups(store, cases);
}

// Gives store the named classes, of 0, 1 or 2 words each, as a loader would.
void set_classes(PhraseStore& store, const std::vector<std::string>& names) {
    // There is no bounds check, so names must hold at most MAX_CLASSES entries. Nothing here
    // writes class_starts, which a test reads back; that is left to index_classes, called last,
    // once names, counts and class_count are in place.
    for (size_t k = 0; k < names.size(); ++k) {
        store.class_names[k] = names[k];
        store.class_word_counts[k] = static_cast<int16_t>(k % 3);
    }
    store.class_count = static_cast<int16_t>(names.size());
    index_classes(store);
}

// The literal is split after \xff because a hex escape takes in every hex digit that follows, and
// the next letter, a, is one.
TEST(PhraseStore, FindClassTellsNamesOfEveryLengthApartByEveryByte) {
    // Names of 0 to 20 bytes span every way of keying a name: prefixes of one
    // name, and runs of one byte, differ in length alone. Their bytes include
    // those a reader never passes.
    const std::string longest(
        "c\0\x1a\x80 \xff"
        "abcdefghijklmn",
        20);
    std::vector<std::string> names;
    // Four names per length put the prefix of length n at index 4n. Length 0 gives the empty name
    // four times.
    for (size_t length = 0; length <= longest.size(); ++length) {
        names.push_back(longest.substr(0, length));
        for (const char byte : {'x', '\xff', '\0'}) {
            names.push_back(std::string(length, byte));
        }
    }
    // These two repeat earlier prefixes: index 84 repeats 20, and 85 repeats 72, so a lookup must
    // give the lower one. The 86 names in all stay within the table.
    names.push_back(longest.substr(0, 5));
    names.push_back(longest.substr(0, 18));
    PhraseStore store;
    set_classes(store, names);

    // Each name, and each name with one byte changed in its low or its high bit.
    std::vector<std::string> queries = names;
    for (const std::string& name : names) {
        for (size_t at = 0; at < name.size(); ++at) {
            for (const char flip : {'\x01', '\x80'}) {
                std::string changed = name;
                changed[at] = static_cast<char>(changed[at] ^ flip);
                queries.push_back(changed);
            }
        }
    }
    // These are longer than any name in the table, and each begins with a whole 20-byte name, so a
    // comparison that stopped at 20 bytes would wrongly match.
    queries.push_back(longest + "x");
    queries.push_back(std::string(21, 'x'));
    queries.push_back(longest + longest);
    for (const std::string& query : queries) {
        int16_t first = -1;  // the first class of the name, by a scan of the table
        for (int16_t k = 0; k < store.class_count && first < 0; ++k) {
            first = store.class_names[k] == query ? k : first;
        }
        const auto window = find_class(store, query);
        ASSERT_EQ(window.has_value(), first >= 0) << "[" << test::visible(query) << "]";
        if (window.has_value()) {
            EXPECT_EQ(window->index, first) << "[" << test::visible(query) << "]";
            EXPECT_EQ(window->start, store.class_starts[first])
                << "[" << test::visible(query) << "]";
        }
    }
}

TEST(PhraseStore, FindClassTellsApartRunsOfOneByteInAFullTable) {
    // A full table of names whose bytes agree, so that their lengths alone
    // tell them apart while their probe runs cross.
    const std::string bytes(
        "ab\0\xff \x1a"
        "cz",
        8);
    PhraseStore store;
    std::vector<std::string> names;
    // The cap cuts the list short: six bytes give 96 names, c gets only lengths 1 to 4, and z gets
    // none. The lookups below must therefore miss the longer runs of c and every run of z.
    for (const char byte : bytes) {
        for (size_t length = 1; length <= 16 && names.size() < MAX_CLASSES; ++length) {
            names.push_back(std::string(length, byte));
        }
    }
    set_classes(store, names);
    for (const char byte : bytes) {
        for (size_t length = 0; length <= 20; ++length) {
            const std::string query(length, byte);
            const auto window = find_class(store, query);
            const bool named = std::find(names.begin(), names.end(), query) != names.end();
            ASSERT_EQ(window.has_value(), named) << "[" << test::visible(query) << "]";
            if (named) {
                // No name occurs twice in this table, so an equal name is enough to identify the
                // class.
                EXPECT_EQ(store.class_names[window->index], query);
            }
        }
    }
}

// The empty name is the telling case: nothing in a store that was never indexed may pass for a
// class with an empty name.
TEST(PhraseStore, AFreshStoreFindsNothing) {
    const PhraseStore store;
    expect_lookups(store, {{"", -1, 0}, {"a", -1, 0}});
}

TEST(PhraseStore, TextsGoInPlaceOrIntoTheArena) {
    PhraseStore store;
    const std::string kept = "in place";
    const std::string_view placed = store_text(store.texts, kept, true);
    EXPECT_EQ(placed.data(), kept.data()) << "a text in place is not copied";
    std::vector<std::string> texts;
    std::vector<std::string_view> copies;
    // Lengths run from 0 to 498 and then start again, so empty texts recur at 499 and 998.
    for (size_t i = 0; i < 1000; ++i) {
        texts.push_back(std::string(i % 499, static_cast<char>('a' + i % 26)));
        copies.push_back(store_text(store.texts, texts.back(), false));
    }
    // Checking waits until all the texts are stored, so that a later copy overwriting an earlier
    // one would show.
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_NE(copies[i].data(), nullptr);
        EXPECT_NE(copies[i].data(), texts[i].data());
        EXPECT_EQ(copies[i], texts[i]) << i;
    }
    EXPECT_NE(store_text(store.texts, "", false).data(), nullptr) << "an empty text is a text";
}

TEST(PhraseStore, TextsThatNeedMemoryAreRefusedWhenItRunsShort) {
    PhraseStore store;
    const std::string kept = "in place";
    {
        // The inner scope ends the shortage before leave_arena_room, which needs memory for its
        // block.
        const test::MemoryShort memory_short;
        EXPECT_EQ(store_text(store.texts, "copied", false).data(), nullptr);
        EXPECT_EQ(store_text(store.texts, kept, true).data(), kept.data());
        EXPECT_NE(store_text(store.texts, "", false).data(), nullptr);
    }
    PhraseStore full;
    test::leave_arena_room(full.texts, 5);
    const test::MemoryShort memory_short;
    // Of the 5 bytes left, "one" takes 3. "two" needs 3 and only 2 remain, so it is refused, and
    // that refusal must not use up the room: "3" still fits.
    const std::string_view first = store_text(full.texts, "one", false);
    const std::string_view second = store_text(full.texts, "two", false);
    const std::string_view third = store_text(full.texts, "3", false);
    EXPECT_EQ(first, "one");
    EXPECT_EQ(second.data(), nullptr) << "it does not fit the room left";
    EXPECT_EQ(third, "3") << "a shorter text still fits";
}

}  // namespace
}  // namespace talkmill
