// The stored forms of the install location record and what a read makes of each: one table that
// the in-memory store (natively) and Wine's registry both answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/registry/RegistryBackend.h"

namespace recordcases {

// UTF-16 code units as the registry stores them, little-endian; nothing added.
inline std::string Bytes(std::u16string_view Units) {
    std::string out;
    for (const char16_t u : Units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}
// The same with the NUL a string value is stored with.
inline std::string Sz(std::u16string_view Units) {
    return Bytes(Units) + std::string(2, '\0');
}

struct TStoredForm {
    const char* Name;
    std::uint32_t Type;
    std::string Data;   // the value's bytes exactly as stored
    std::wstring Text;  // what the read returns
    std::wstring Error; // or the registry error's message it raises ("" when none)
};

inline std::vector<TStoredForm> StoredForms() {
    const std::wstring typeError = L"'GameDir' のデータ型が不正です";
    return {
        // No data is no text, whatever the type says.
        {"zero-byte string", Reg::TypeSz, "", L"", L""},
        {"zero-byte dword", Reg::TypeDword, "", L"", L""},
        {"NUL only", Reg::TypeSz, Sz(u""), L"", L""},
        {"dword", Reg::TypeDword, std::string("\1\0\0\0", 4), L"", typeError},
        {"binary", Reg::TypeBinary, Sz(u"C:\\G\\"), L"", typeError},
        {"multi string", Reg::TypeMultiSz, Sz(u"C:\\") + std::string(2, '\0'), L"", typeError},
        {"none", Reg::TypeNone, "x", L"", typeError},
        // Returned as stored: no reference expanded, no separator added.
        {"expand string", Reg::TypeExpandSz, Sz(u"%SystemRoot%\\Game\\"), L"%SystemRoot%\\Game\\",
         L""},
        {"no trailing backslash", Reg::TypeSz, Sz(u"C:\\Game"), L"C:\\Game", L""},
        // The text stops at the first NUL, or takes all the data when there is none.
        {"embedded NUL", Reg::TypeSz, Sz(u"C:\\A") + Sz(u"B\\"), L"C:\\A", L""},
        {"no terminating NUL", Reg::TypeSz, Bytes(u"C:\\表"), L"C:\\表", L""},
        // Half a code unit at the end is no character.
        {"odd byte count", Reg::TypeSz, Bytes(u"C:\\G\\") + "\x41", L"C:\\G\\", L""},
        {"odd byte count after the NUL", Reg::TypeSz, Sz(u"C:\\G\\") + "\x41", L"C:\\G\\", L""},
        // Every folder Windows can hold, whatever code page 932 lacks: "ソ" and "表" have a
        // 0x5C trail byte in Shift-JIS, "é" and Hangul have no Shift-JIS form, and an emoji is a
        // surrogate pair.
        {"Japanese", Reg::TypeSz, Sz(u"C:\\ゲーム\\ソフト表示\\"), L"C:\\ゲーム\\ソフト表示\\",
         L""},
        {"Latin", Reg::TypeSz, Sz(u"C:\\Spiele\\Größe\\"), L"C:\\Spiele\\Größe\\", L""},
        {"Hangul", Reg::TypeSz, Sz(u"C:\\게임\\패치\\"), L"C:\\게임\\패치\\", L""},
        {"emoji", Reg::TypeSz, Sz(u"C:\\Games\\\U0001F3AE\\"), L"C:\\Games\\\U0001F3AE\\", L""},
        // No name can hold half a surrogate pair: no path is made of it.
        {"unpaired high surrogate", Reg::TypeSz, Sz(u"C:\\G\xD83C\\"), L"", typeError},
        {"unpaired low surrogate", Reg::TypeSz, Sz(u"C:\\\xDF2E"), L"", typeError},
    };
}

} // namespace recordcases
