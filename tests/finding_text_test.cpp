// The findings' texts.
#include <gtest/gtest.h>

#include <vector>

#include "check/analysis/findings.h"

namespace talkmill {
namespace {

TEST(Findings, PhrasesAreListedThenCounted) {
    // Four numbers are still written out in full. With five, three are listed and two counted, so
    // the text ends in 2 more, not 1 more.
    const std::pair<std::vector<int16_t>, const char*> cases[] = {
        {{4}, "phrase 4"},
        {{0, 2}, "phrases 0 and 2"},
        {{0, 1, 2, 7}, "phrases 0, 1, 2 and 7"},
        {{0, 1, 2, 7, 9}, "phrases 0, 1, 2 and 2 more"},
    };
    for (const auto& [phrases, text] : cases) {
        EXPECT_EQ(phrases_text(phrases), text);
    }
}

}  // namespace
}  // namespace talkmill
