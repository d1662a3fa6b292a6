/*
 * Converts between Shift-JIS and UTF-16 with code page 932 through the Windows conversion
 * functions. Each conversion calls the API twice: first with no buffer to learn the length, then
 * into a string of exactly that size. The exact variants also reject invalid bytes or unmappable
 * characters. They then check that the second call wrote the length the first one reported.
 */
#include "classlib/text/win32/Utf16.h"

#include "classlib/text/ShiftJis.h"

#include <windows.h>

#include <climits>

std::wstring ToWide(const std::string& ShiftJis) {
    if (ShiftJis.empty())
        return {};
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
    // The buffer holds one more element than the length because GetWindowTextW counts the
    // terminator in its size. It returns the characters actually copied, possibly fewer than n,
    // and resize trims to that.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Window, text.data(), n + 1)));
    return text;
}

// Shift-JIS to UTF-16; invalid sequences fail rather than turn into replacement characters.
bool ToWideExact(const char* Text, std::size_t Length, std::wstring& Out) {
    Out.clear();
    if (Length == 0)
        return true;
    // The API takes an int length, and a longer size would be cut short by the cast, so it is
    // refused rather than converted in part.
    if (Length > static_cast<std::size_t>(INT_MAX))
        return false;
    const int length = static_cast<int>(Length);
    const int n =
        MultiByteToWideChar(ShiftJisCodePage, MB_ERR_INVALID_CHARS, Text, length, nullptr, 0);
    if (n <= 0)
        return false;
    Out.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(ShiftJisCodePage, MB_ERR_INVALID_CHARS, Text, length, Out.data(),
                               n) == n;
}

// UTF-16 to Shift-JIS; a character code page 932 lacks fails rather than being best-fitted: a
// folder name must never come back as the name of some other folder.
bool FromWideExact(const wchar_t* Text, std::size_t Length, std::string& Out) {
    Out.clear();
    if (Length == 0)
        return true;
    if (Length > static_cast<std::size_t>(INT_MAX))
        return false;
    const int length = static_cast<int>(Length);
    // usedDefault becomes TRUE when any character had to become the default character.
    // WC_NO_BEST_FIT_CHARS rules out lookalike substitutes, so a character missing from code page
    // 932 fails the call.
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(ShiftJisCodePage, WC_NO_BEST_FIT_CHARS, Text, length, nullptr,
                                      0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    Out.resize(static_cast<std::size_t>(n));
    return WideCharToMultiByte(ShiftJisCodePage, WC_NO_BEST_FIT_CHARS, Text, length, Out.data(), n,
                               nullptr, nullptr) == n;
}

std::wstring WidenShiftJis(std::string_view Text) {
    return ToWide(std::string(Text));
}
