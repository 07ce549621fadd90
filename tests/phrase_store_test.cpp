// The class lookup and the store's listing.
#include "phrase_data/phrase_store.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace talkmill {
namespace {

using test::dump;
using test::load_text;

TEST(PhraseStore, EmptyStoreListing) {
    PhraseStore store;
    EXPECT_EQ(dump(store),
              "\n\nTALKMILL!\n\nDebug data\nNumber of classes:\t0\nNumber of phrases:\t0\n"
              "\nClasses:\n");
}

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
    int16_t start;
};

TEST(PhraseStore, FindClassMatchesWholeNamesAndGivesTheWindow) {
    PhraseStore store;
    load_text(
        store,
        "*two\na\nb\n*none\n*three\nc\nd\ne\n*two\nlate\n*\nempty-named\n*noun \nx\n*Noun\ny\n");
    const LookupCase cases[] = {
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
    };
    for (const LookupCase& c : cases) {
        const auto window = find_class(store, c.name);
        if (c.index < 0) {
            EXPECT_FALSE(window.has_value()) << "[" << c.name << "]";
            continue;
        }
        ASSERT_TRUE(window.has_value()) << "[" << c.name << "]";
        EXPECT_EQ(window->index, c.index) << "[" << c.name << "]";
        EXPECT_EQ(window->start, c.start) << "[" << c.name << "]";
    }
}

size_t last_block_size = 0;

void* recording_allocator(size_t size) {
    last_block_size = size;
    return std::calloc(size, 1);
}

TEST(PhraseStore, TextsAreZeroFilledBlocksOfLengthPlusOne) {
    set_text_allocator(recording_allocator);
    const TextRef empty = allocate_text(0);
    EXPECT_EQ(last_block_size, 1u);
    const TextRef text = allocate_text(41);
    EXPECT_EQ(last_block_size, 42u);
    set_text_allocator(nullptr);
    const TextRef zeroed = allocate_text(16);
    for (int i = 0; i <= 16; ++i) {
        EXPECT_EQ(zeroed.get()[i], '\0');
    }
}

}  // namespace
}  // namespace talkmill
