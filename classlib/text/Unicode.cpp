/*
 * Converts the platform's wide strings to UTF-16LE bytes and to UTF-8, and back from UTF-16LE, one
 * code point at a time. ForEachCodePoint is the shared walk behind validation, UTF-16LE output and
 * UTF-8 output, which differ only in what the callback appends. A surrogate pair is joined only
 * where wchar_t is two bytes. WideFromUtf16Le decodes its bytes itself.
 */
#include "classlib/text/Unicode.h"

namespace {

constexpr bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
constexpr char32_t Replacement = 0xFFFD;

// Hands Emit each code point of Text in turn; what is none (an unpaired surrogate) goes as
// U+FFFD and makes the result false.
template <class Visit>
bool ForEachCodePoint(std::wstring_view Text, Visit&& Emit) {
    bool wellFormed = true;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        char32_t c = static_cast<char32_t>(Text[i]);
        // Where wchar_t is 32 bits this branch is compiled out, so any surrogate value in the text
        // falls to the malformed check below.
        if constexpr (sizeof(wchar_t) == 2) {
            if (IsHighSurrogate(c) && i + 1 < Text.size() &&
                IsLowSurrogate(static_cast<char32_t>(Text[i + 1]))) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i
                // consumes the low half, so the loop skips it.
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(Text[++i]) - 0xDC00);
                Emit(c);
                continue;
            }
        }
        // A lone low half, or a high half at the end or before a non-low unit, ends up here. The
        // value can only exceed 0x10FFFF with a 32-bit wchar_t.
        if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
            wellFormed = false;
            Emit(Replacement);
            continue;
        }
        Emit(c);
    }
    return wellFormed;
}

void AppendWide(std::wstring& Out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            // This is the reverse split: 0x1F600 - 0x10000 = 0xF600 gives 0xD800 + 0x3D and 0xDC00
            // + 0x200.
            Out += static_cast<wchar_t>(0xD800 + (c >> 10));
            Out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    Out += static_cast<wchar_t>(c);
}

void AppendUnit(std::string& Out, char32_t Unit) {
    // The low byte comes first, giving little-endian order.
    Out += static_cast<char>(Unit & 0xFF);
    Out += static_cast<char>(Unit >> 8);
}

} // namespace

bool IsWellFormed(std::wstring_view Text) {
    return ForEachCodePoint(Text, [](char32_t) {});
}

bool WideFromUtf16Le(std::span<const char> Bytes, std::wstring& Out) {
    Out.clear();
    const std::size_t units = Bytes.size() / 2;
    Out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const auto lo = static_cast<unsigned char>(Bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(Bytes[2 * i + 1]);
        char32_t c = static_cast<char32_t>(lo | hi << 8);
        // The test i + 1 < units keeps the reads of Bytes[2 * i + 2] and Bytes[2 * i + 3] inside
        // the span.
        if (IsHighSurrogate(c) && i + 1 < units) {
            const auto lo2 = static_cast<unsigned char>(Bytes[2 * i + 2]);
            const auto hi2 = static_cast<unsigned char>(Bytes[2 * i + 3]);
            const char32_t next = static_cast<char32_t>(lo2 | hi2 << 8);
            if (IsLowSurrogate(next)) {
                AppendWide(Out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            Out.clear();
            return false;
        }
        AppendWide(Out, c);
    }
    return true;
}

bool Utf16LeFromWide(std::wstring_view Text, std::string& Out) {
    Out.clear();
    Out.reserve(Text.size() * 2);
    const bool wellFormed = ForEachCodePoint(Text, [&](char32_t c) {
        if (c >= 0x10000) {
            c -= 0x10000;
            AppendUnit(Out, 0xD800 + (c >> 10));
            AppendUnit(Out, 0xDC00 + (c & 0x3FF));
        } else {
            AppendUnit(Out, c);
        }
    });
    if (!wellFormed)
        Out.clear();
    return wellFormed;
}

std::string ToUtf8(std::wstring_view Text) {
    std::string out;
    out.reserve(Text.size());
    // The returned flag is ignored: malformed input arrives as U+FFFD and is encoded like any
    // other character.
    ForEachCodePoint(Text, [&](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For U+00E9: 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
    return out;
}
