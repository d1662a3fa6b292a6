// The program's own texts in Shift-JIS, and their wide form.
#include <gtest/gtest.h>

#include "classlib/text/ShiftJis.h"

namespace {

TEST(ShiftJis, LiteralsAreShiftJis) {
    // The window texts compare byte for byte only if the sources really compile to code page
    // 932: "ソ" is 83 5C, its trail byte a "\".
    const std::string so = "ソ";
    ASSERT_EQ(so.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(so[0]), 0x83);
    EXPECT_EQ(static_cast<unsigned char>(so[1]), 0x5C);
    EXPECT_TRUE(IsLeadByte(0x83));
    EXPECT_FALSE(IsLeadByte(0x5C));
}

TEST(ShiftJis, WidensOurTexts) {
    EXPECT_EQ(WidenShiftJis("ソフト表示 [OK]"), L"ソフト表示 [OK]");
    EXPECT_EQ(WidenShiftJis("ｹﾞｰﾑ①"), L"ｹﾞｰﾑ①");
    EXPECT_EQ(WidenShiftJis(""), L"");
    // A lead byte with no trail byte is no character.
    EXPECT_EQ(WidenShiftJis("a\x83"), L"a\uFFFD");
}

} // namespace
