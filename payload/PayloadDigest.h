// The digest of a payload's decoded bytes (XXH3, 128 bits), computed as the bytes stream past,
// and the digest table the executable carries beside its payloads: resource name -> digest.
// The digest catches damage (a bad download, a bad sector); it is no defence against tampering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/streams/Streams.h"

namespace Digest {

inline constexpr std::size_t Size = 16;
using TValue = std::array<std::uint8_t, Size>;

// Bytes in, one digest out; Update may be called with pieces of any size.
class TDigester {
public:
    TDigester();
    void Update(const void* Data, std::size_t Count);
    TValue Value() const;

    // XXH3's streaming state is kept in place (nothing is allocated per digest); its size is
    // checked where the state's type is known.
    static constexpr std::size_t StateSize = 576;

private:
    alignas(64) unsigned char FState[StateSize];
};

TValue Of(const void* Data, std::size_t Count);
// 32 lower-case hex digits; FromHex accepts either case and nothing else.
std::string ToHex(const TValue& Value);
bool FromHex(std::string_view Text, TValue& Value);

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

// Passes every write on to Target and digests what Target took.
class TDigestingStream : public TStream {
public:
    explicit TDigestingStream(TStream& Target) : FTarget(Target) {}

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;

    Digest::TValue Value() const { return FDigester.Value(); }

private:
    TStream& FTarget;
    Digest::TDigester FDigester;
};
