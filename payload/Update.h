// ApplyUpdate: a set of files replaced as one step. Every target is checked and every new file
// staged beside its target (written, flushed, digest-checked) before any target is touched; then
// the new files are swapped in, each old file kept until the end, the swap made durable, and any
// failure puts back what was swapped. What a killed update (or a power cut) left is taken up by
// the next one, in the direction the targets' digests decide.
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
// add up to at most WaitBudgetMs, and those of the rollback after a failure to at most
// RollbackWaitBudgetMs more, an allowance of its own so that a long hold before the failure
// cannot leave the rollback without one. Windows marks a window that handles no message for 5 s
// as not responding, and the update's window handles none while it runs: the two together leave
// the update's own work 1.5 s.
inline constexpr std::uint32_t WaitBudgetMs = 2500;
inline constexpr std::uint32_t RollbackWaitBudgetMs = 1000;
static_assert(WaitBudgetMs + RollbackWaitBudgetMs <= 3500);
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
// nothing changed; all targets lie in one folder.
//
// First it takes up what a killed update left beside the targets (old files moved aside, new
// files staged), deciding the direction before it changes anything: when every target already
// holds the bytes its digest names, the killed update had swapped them all and its old files go;
// otherwise every old file goes back over its target. A file whose bytes exist nowhere else is
// never removed, and a take-up that cannot finish fails naming its target, leaving what it could
// not put back where the next update finds it again.
//
// Then it refuses, with EFCreateError naming the target, a target that is a folder, read-only, a
// link, in a missing folder, or held by another program beyond the wait budget (the error's
// cause: 32 for a hold, 5 where Windows refused this user, 0 otherwise); raises
// EWriteError when the disk does not take a new file whole or the swap cannot be made durable,
// EReadError with the malformed-payload message when the bytes staged do not have their digest,
// and whatever Stage raises. When, after the take-up, every target already holds the bytes its
// digest names and nothing of ours lies beside them, it writes nothing and returns. On any
// failure every target holds what it held after the take-up, and no new file of ours is left; what
// the rollback itself cannot undo it leaves as a killed update would, for the next one's take-up.
// On success the swap is on disk and nothing of ours is left beside the targets.
void ApplyUpdate(TFileSystemBackend& Fs, std::span<const TUpdateItem> Items, const TStager& Stage);
