// Conversion between the program's Shift-JIS strings and the UTF-16 the W functions take, and a
// window's text. Always code page 932, whatever the system's ANSI code page is. The plain
// conversions are for our own texts; anything the system or the user hands back (a path, a
// typed name, a registry value) goes through the exact ones, which fail rather than change it.
#pragma once

#include <string>

inline constexpr unsigned ShiftJisCodePage = 932;

std::wstring ToWide(const std::string& ShiftJis);
std::string FromWide(const std::wstring& Wide);
std::string FromWide(const wchar_t* Wide, std::size_t Length);

// Shift-JIS to UTF-16; an invalid sequence fails rather than turning into a replacement character.
bool ToWideExact(const char* Text, std::size_t Length, std::wstring& Out);
// UTF-16 to Shift-JIS; a character code page 932 lacks fails rather than being best-fitted: a
// folder name must never come back as the name of some other folder.
bool FromWideExact(const wchar_t* Text, std::size_t Length, std::string& Out);

struct HWND__;
// A window's whole text.
std::wstring WindowText(HWND__* Window);
