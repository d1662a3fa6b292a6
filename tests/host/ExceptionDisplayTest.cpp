// The standard exception display's text: when a "." is appended.
#include <gtest/gtest.h>

#include "classlib/core/ExceptionDisplay.h"

namespace {

struct TDisplayCase {
    const char* Message;
    const char* Shown;
};

// "." is appended when the last character sorts above it: letters and double-byte characters
// (their lead byte is at least 0x81) do, "." itself and "!" or "-" do not.
const TDisplayCase DisplayCases[] = {
    {"", ""},
    {"Done.", "Done."},
    {"Failed", "Failed."},
    {"Failed!", "Failed!"},
    {"a-", "a-"},
    {"a/", "a/."},
    {"ファイル X を作成できません", "ファイル X を作成できません."},
    {"表", "表."},
};

TEST(ExceptionDisplay, AppendsAPeriodAfterACharacterThatSortsAboveIt) {
    for (const auto& c : DisplayCases)
        EXPECT_EQ(ExceptionDisplayText(c.Message), c.Shown) << c.Message;
}

} // namespace
