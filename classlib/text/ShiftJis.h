// Shift-JIS (code page 932), the encoding of the program's own texts: lead bytes (the second
// byte of a double-byte character may be 0x5C, as in "ソ" and "表"), and the conversion of such
// texts to wide text.
#pragma once

#include <string>
#include <string_view>

// 0x81-0x9F and 0xE0-0xFC lead a two-byte character.
constexpr bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Our own Shift-JIS texts (layouts, and messages built from them) as wide text; an invalid
// sequence becomes U+FFFD. Code page 932 on Windows, glibc's CP932 natively.
std::wstring WidenShiftJis(std::string_view Text);
