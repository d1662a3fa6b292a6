// Unicode on every platform: the program's wide strings (UTF-16 on Windows, UTF-32 natively)
// against the UTF-16 code units the registry stores, and UTF-8 for what diagnostics print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// True when every surrogate in Text is half of a pair (and, where wchar_t is wider, no value
// lies outside Unicode): text that a file name, and so a path, can hold.
bool IsWellFormed(std::wstring_view Text);

// UTF-16LE bytes to wide text. An odd last byte is half a code unit and no character: it is
// dropped. False, with Out empty, when a surrogate is unpaired.
bool WideFromUtf16Le(std::span<const char> Bytes, std::wstring& Out);
// Text as UTF-16LE bytes, with no terminator. False, with Out empty, when Text is not well
// formed.
bool Utf16LeFromWide(std::wstring_view Text, std::string& Out);

// For messages a test runner or a tool prints: anything not well formed becomes U+FFFD.
std::string ToUtf8(std::wstring_view Text);
