/*
 * Converts between Shift-JIS (code page 932) and UTF-16 in two passes: the first call asks for the
 * output length and the second fills a string of exactly that size. Empty input returns at once,
 * because a zero count makes the length query fail.
 */
#include "classlib/Win32Text.h"

#include <windows.h>

std::wstring ToWide(const std::string& ShiftJis) {
    if (ShiftJis.empty())
        return {};
    // An explicit byte count converts embedded nulls too, and no terminator is added to the
    // result.
    const int n = MultiByteToWideChar(ShiftJisCodePage, 0, ShiftJis.data(),
                                      static_cast<int>(ShiftJis.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(ShiftJisCodePage, 0, ShiftJis.data(), static_cast<int>(ShiftJis.size()),
                        out.data(), n);
    return out;
}

std::string FromWide(const wchar_t* Wide, std::size_t Length) {
    if (Length == 0)
        return {};
    const int n = WideCharToMultiByte(ShiftJisCodePage, 0, Wide, static_cast<int>(Length), nullptr,
                                      0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(ShiftJisCodePage, 0, Wide, static_cast<int>(Length), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string FromWide(const std::wstring& Wide) {
    return FromWide(Wide.data(), Wide.size());
}

std::wstring WindowText(HWND Window) {
    const int n = GetWindowTextLengthW(Window);
    if (n <= 0)
        return {};
    // One extra unit for the terminator that GetWindowTextW writes; the resize then keeps only the
    // count it reports as copied, which can be shorter than the length asked about first.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Window, text.data(), n + 1)));
    return text;
}
