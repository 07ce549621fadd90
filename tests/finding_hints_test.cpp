// The hints of the findings: the class name probably meant.
#include <gtest/gtest.h>

#include <string>

#include "check/analysis/findings.h"
#include "test_support.h"

namespace talkmill {
namespace {

TEST(FindingHints, SuggestionTiesGoToTheFirstClass) {
    const CheckResult loaded = test::check_text("?[a]\n*cat\nx\n*cot\ny\n*Cut\nz\n*a\nw\n");
    ASSERT_EQ(loaded.load.fault, LoadFault::NONE);
    EXPECT_EQ(suggest_class(*loaded.store, "cut"), "Cut");  // letter case comes first
    EXPECT_EQ(suggest_class(*loaded.store, "cit"), "cat");  // one letter from cat, cot and Cut
    EXPECT_EQ(suggest_class(*loaded.store, "xyz"), "");
}

}  // namespace
}  // namespace talkmill
