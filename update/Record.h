// TRecord, what a run intends before its first rename (for each target: whether it existed, the
// digests of its old and new bytes, the names its old and new files take), and its stored form:
// a magic number, a version, the entries, and a digest over all of them, so that a record cut
// short or damaged is never played back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/Digest.h"

namespace Update {

struct TRecordEntry {
    std::wstring Target;  // bare names, all in the record's folder
    std::wstring OldName; // where the target's old file goes while the new one takes its place
    std::wstring NewName; // where the new file is staged
    bool Existed = false; // whether the target was there when the run began
    Digest::TValue Old{}; // of the target's bytes then (when it existed)
    Digest::TValue New{}; // of the bytes that replace it
};

struct TRecord {
    // One more than the newest record in the folder when it was written: only the newest is
    // played back, any older one having been superseded before it was made.
    std::uint64_t Generation = 0;
    std::vector<TRecordEntry> Entries;
};

// A record larger than this is not one of ours.
inline constexpr std::size_t MaxRecordSize = 64 * 1024;

std::vector<std::uint8_t> EncodeRecord(const TRecord& Record);

enum class TDecoded {
    Valid,
    Foreign, // not this format or this version: another program's, or a later updater's
    Torn,    // this format, but cut short or damaged: a run that wrote it was stopped before
             // it was on disk, so no rename followed it
};
TDecoded DecodeRecord(std::span<const std::uint8_t> Bytes, TRecord& Record);

// True when Name is "<anything>.<16 hex digits>.rec", in any case.
bool IsRecordName(std::wstring_view Name);

// True for a name a record may name: one entry of the folder itself, no path, no stream.
bool IsBareName(std::wstring_view Name);

} // namespace Update
