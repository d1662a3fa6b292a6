// Wide text against the registry's UTF-16 and against UTF-8: surrogate pairs kept, half pairs
// refused, whatever width wchar_t has.
#include <gtest/gtest.h>

#include "classlib/text/Unicode.h"
#include "tests/common/RecordCases.h"

namespace {

using recordcases::Bytes;

// The cases cover the empty string, BMP scripts, Latin-1, characters that need surrogate pairs,
// and the code points on either side of the surrogate range. Prefilling the output with "poison"
// shows that a result replaces the output rather than adding to it.
TEST(Unicode, Utf16RoundTrip) {
    const struct {
        std::u16string Units;
        std::wstring Text;
    } cases[] = {
        {u"", L""},
        {u"C:\\ゲーム\\", L"C:\\ゲーム\\"},
        {u"C:\\게임\\패치\\", L"C:\\게임\\패치\\"},
        {u"Größe", L"Größe"},
        {u"\U0001F3AE\U0001F600", L"\U0001F3AE\U0001F600"},
        {u"\uFFFF\uE000", L"\uFFFF\uE000"},
    };
    for (const auto& c : cases) {
        std::wstring text = L"poison";
        EXPECT_TRUE(WideFromUtf16Le(Bytes(c.Units), text));
        EXPECT_EQ(text, c.Text);
        EXPECT_TRUE(IsWellFormed(c.Text));
        std::string bytes = "poison";
        EXPECT_TRUE(Utf16LeFromWide(c.Text, bytes));
        EXPECT_EQ(bytes, Bytes(c.Units));
    }
}

TEST(Unicode, HalfAPairIsNoText) {
    // The four cases are a high unit at the end, a high unit before a non-surrogate, a lone low
    // unit, and a pair in reverse order. Each must fail and leave the output empty.
    for (const std::u16string& units :
         {std::u16string(u"a\xD83C"),
          std::u16string(u"\xD83C"
                         u"a"),
          std::u16string(u"\xDF2E"), std::u16string(u"\xDF2E\xD83C")}) {
        std::wstring text = L"poison";
        EXPECT_FALSE(WideFromUtf16Le(Bytes(units), text));
        EXPECT_EQ(text, L"");
    }
    const std::wstring lone = std::wstring(L"a") + wchar_t(0xDC00);
    EXPECT_FALSE(IsWellFormed(lone));
    std::string bytes = "poison";
    EXPECT_FALSE(Utf16LeFromWide(lone, bytes));
    EXPECT_EQ(bytes, "");
    // ToUtf8 does not fail on the unpaired unit: it writes a three-byte replacement in its place.
    EXPECT_EQ(ToUtf8(lone), "a\xEF\xBF\xBD");
}

TEST(Unicode, AnOddLastByteIsDropped) {
    std::wstring text;
    // Bytes(u"ab") is four bytes, and "c" makes a fifth, odd one. That byte is ignored and the
    // call still succeeds.
    EXPECT_TRUE(WideFromUtf16Le(Bytes(u"ab") + "c", text));
    EXPECT_EQ(text, L"ab");
}

TEST(Unicode, Utf8OfEveryLength) {
    // The four characters take one, two, three and four UTF-8 bytes in turn.
    EXPECT_EQ(ToUtf8(L"A\u00E9\u30BD\U0001F3AE"), "A\xC3\xA9\xE3\x82\xBD\xF0\x9F\x8E\xAE");
}

} // namespace
