// The digest table the executable carries beside its payloads (the resource "DIGESTS"): resource
// name -> the digest of what that payload decodes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/Digest.h"

namespace Digest {

// The table: "PAYDGST1", a little-endian 32-bit entry count, then per entry a resource name of
// up to 15 ASCII characters NUL-padded to 16 bytes, and its digest. Exactly that long, names
// unique and non-empty.
inline constexpr char TableMagic[8] = {'P', 'A', 'Y', 'D', 'G', 'S', 'T', '1'};
inline constexpr std::size_t NameSize = 16;
inline constexpr std::size_t EntrySize = NameSize + Size;
inline constexpr std::size_t TableHeaderSize = sizeof(TableMagic) + 4;

struct TEntry {
    std::string Name;
    TValue Value;
};

// EReadError with the malformed-payload message for anything but a well-formed table, so that a
// damaged table refuses every payload as a damaged payload would be refused.
std::vector<TEntry> ParseTable(std::span<const std::uint8_t> Table);
// The digest of Name; EReadError with the malformed-payload message when the table is
// malformed or has no entry of that name.
TValue Find(std::span<const std::uint8_t> Table, std::string_view Name);
// std::invalid_argument for a name that does not fit or repeats.
std::vector<std::uint8_t> FormatTable(const std::vector<TEntry>& Entries);

} // namespace Digest
