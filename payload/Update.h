// ApplyUpdate: a set of files replaced as one step. Every target is checked and every new file
// staged beside its target (written, flushed, digest-checked) before any target is touched; then
// the new files are swapped in, each old file kept until the end, and any failure puts back what
// was swapped. What a killed update left is taken up by the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "classlib/system/FileSystemBackend.h"
#include "payload/Digest.h"

class TStream;

struct TUpdateItem {
    std::wstring Target;   // the file to replace, full path
    Digest::TValue Digest; // of the bytes that must replace it
};

// Writes item Index's new bytes into NewFile; raises what it meets.
using TStager = std::function<void(std::size_t Index, TStream& NewFile)>;

namespace Update {
// All waits for other programs' brief holds (scanners, indexers, backup tools) within one update
// add up to at most this: Windows marks a window that handles no message for 5 s as not
// responding, and the update's window handles none while it runs.
inline constexpr std::uint32_t WaitBudgetMs = 3000;
// The first wait after a sharing violation, doubled after each to at most MaxWaitMs: a hold ends
// at most that long before the update goes on.
inline constexpr std::uint32_t FirstWaitMs = 10;
inline constexpr std::uint32_t MaxWaitMs = 100;

// A new file is "<target>.<16 hex digits>.new" and an old one kept aside "<target>.<16 hex
// digits>.old": named after the target, so that the next update knows what a killed one left,
// and random, so that nobody can plant a link at the name in advance.
inline constexpr std::size_t RandomDigits = 16;
inline constexpr std::size_t NameSuffixLength = 1 + RandomDigits + 4;
inline constexpr const wchar_t* NewSuffix = L".new";
inline constexpr const wchar_t* OldSuffix = L".old";
// A path and its NUL fit MAX_PATH: a target whose new file's name would not is refused.
inline constexpr std::size_t MaxPath = 260;
} // namespace Update

// Replaces every Items[i].Target with what Stage(i, ...) writes, in Items' order, or with
// nothing changed. Before anything else it takes up what a killed update left beside the
// targets: an old file whose target is missing goes back in its place, and every other new or
// old file of ours is removed. Then it refuses, with EFCreateError naming the target, a target
// that is a folder, read-only, a link, in a missing folder, or held by another program beyond
// the wait budget; raises EWriteError when the disk does not take a new file whole, EReadError
// with the malformed-payload message when the bytes staged do not have their digest, and
// whatever Stage raises. On any failure every target is as it was and no file of ours is left.
void ApplyUpdate(TFileSystemBackend& Fs, std::span<const TUpdateItem> Items, const TStager& Stage);
