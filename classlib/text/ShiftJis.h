// Shift-JIS (code page 932) rules: lead bytes, where the last character starts, and the
// trailing-separator test that must not mistake the second byte of a double-byte character
// (0x5C in "ソ", "表") for "\".
#pragma once

#include <string>

// 0x81-0x9F and 0xE0-0xFC lead a two-byte character.
constexpr bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Where the last character of Text starts (0 for empty text): scanned from the start, so that
// a trail byte is never taken for a character of its own. A lead byte at the very end, with no
// trail byte, counts as a character.
std::size_t LastCharacterStart(const std::string& Text);

// True when the last character of Path is "\" or "/".
bool EndsWithPathDelimiter(const std::string& Path);

// Folder and Name joined as a path: a "\" is inserted when Folder is not empty and does not
// already end in a separator.
std::string JoinPath(const std::string& Folder, const std::string& Name);
