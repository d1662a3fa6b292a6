// The standard exception display's text: when a "." is appended.
#include <gtest/gtest.h>

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/text/Unicode.h"

namespace {

struct TDisplayCase {
    const wchar_t* Message;
    const wchar_t* Shown;
};

// "." is appended when the last character sorts above it: letters and everything outside ASCII
// (a double-byte character by its lead byte, an emoji by either unit of its pair) do, "." itself
// and "!" or "-" do not.
const TDisplayCase DisplayCases[] = {
    {L"", L""},
    {L"Done.", L"Done."},
    {L"Failed", L"Failed."},
    {L"Failed!", L"Failed!"},
    {L"a-", L"a-"},
    {L"a/", L"a/."},
    {L"ファイル X を作成できません", L"ファイル X を作成できません."},
    {L"表", L"表."},
    {L"C:\\게임", L"C:\\게임."},
    {L"C:\\\U0001F3AE", L"C:\\\U0001F3AE."},
};

TEST(ExceptionDisplay, AppendsAPeriodAfterACharacterThatSortsAboveIt) {
    for (const auto& c : DisplayCases)
        EXPECT_EQ(ExceptionDisplayText(c.Message), c.Shown) << ToUtf8(c.Message);
}

} // namespace
