/*
 * Defines the digest functions, the digest table's parser and builder, and TDigestingStream's read
 * and write. A TDigester keeps XXH3 state built in place in FState. Update feeds it pieces of any
 * size, and Value gives the canonical 128-bit digest, while Of digests a buffer in one call.
 * ParseTable checks a table's magic, count, length and names, and throws the malformed-payload
 * EReadError on any flaw. Find looks a name up through it, and FormatTable writes the same layout.
 * TDigestingStream passes writes on and digests what its target takes.
 */
#include "payload/PayloadDigest.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "payload/LittleEndian.h"

// xxHash from the system's package, compiled into this file alone.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Digest {

namespace {

// Stops the build if XXH3's state needs more room or alignment than FState gives.
static_assert(sizeof(XXH3_state_t) <= TDigester::StateSize && alignof(XXH3_state_t) <= 64,
              "the in-place state must hold XXH3's");

XXH3_state_t* State(unsigned char* Storage) {
    return std::launder(reinterpret_cast<XXH3_state_t*>(Storage));
}
const XXH3_state_t* State(const unsigned char* Storage) {
    return std::launder(reinterpret_cast<const XXH3_state_t*>(Storage));
}

// Copies XXH3's canonical (big-endian) form, so digests are independent of host byte order.
TValue Canonical(XXH128_hash_t Hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, Hash);
    TValue value;
    std::memcpy(value.data(), canonical.digest, Size);
    return value;
}

// One message for every flaw, so a damaged table is refused as a damaged payload is.
[[noreturn]] void Malformed() {
    throw EReadError(Messages::SInvalidPackedData);
}

} // namespace

TDigester::TDigester() {
    // Placement new starts the state's lifetime in FState; the reset must follow before any
    // Update.
    XXH3_state_t* state = new (FState) XXH3_state_t;
    XXH3_128bits_reset(state);
}

void TDigester::Update(const void* Data, std::size_t Count) {
    // A zero count skips the call, so Data is not passed on then.
    if (Count)
        XXH3_128bits_update(State(FState), Data, Count);
}

TValue TDigester::Value() const {
    return Canonical(XXH3_128bits_digest(State(FState)));
}

TValue Of(const void* Data, std::size_t Count) {
    return Canonical(XXH3_128bits(Data, Count));
}

std::string ToHex(const TValue& Value) {
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    // Two lower-case digits per byte, high nibble first: 0x3A gives "3a", 32 digits in all.
    for (std::uint8_t b : Value) {
        text += Digits[b >> 4];
        text += Digits[b & 15];
    }
    return text;
}

bool FromHex(std::string_view Text, TValue& Value) {
    if (Text.size() != 2 * Size)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    TValue parsed;
    for (std::size_t i = 0; i < Size; ++i) {
        const int hi = nibble(Text[2 * i]);
        const int lo = nibble(Text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // For the digits 'A' and 'f', hi is 10 and lo is 15, giving 0xAF.
        parsed[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    // Assigned only after every digit parses, so on false Value is unchanged.
    Value = parsed;
    return true;
}

std::vector<TEntry> ParseTable(std::span<const std::uint8_t> Table) {
    if (Table.size() < TableHeaderSize ||
        std::memcmp(Table.data(), TableMagic, sizeof(TableMagic)) != 0)
        Malformed();
    // The count is at offset 8. A 108-byte table leaves 96 bytes, three 32-byte entries, so the
    // count must be 3.
    const std::uint32_t count = LoadLE32(Table.data() + sizeof(TableMagic));
    // Compared as counts, so that no product of a hostile count can wrap.
    if ((Table.size() - TableHeaderSize) % EntrySize != 0 ||
        (Table.size() - TableHeaderSize) / EntrySize != count)
        Malformed();
    std::vector<TEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = Table.data() + TableHeaderSize + i * EntrySize;
        const auto* name = reinterpret_cast<const char*>(entry);
        // strnlen is capped at 16, so a name with no NUL reports NameSize and is refused.
        const std::size_t length = strnlen(name, NameSize);
        // At least one NUL, and nothing but NULs after the name.
        if (length == 0 || length == NameSize)
            Malformed();
        for (std::size_t j = length; j < NameSize; ++j)
            if (name[j] != '\0')
                Malformed();
        TEntry parsed{std::string(name, length), {}};
        // Every earlier name is compared, and a duplicate makes the table malformed.
        for (const auto& seen : entries)
            if (seen.Name == parsed.Name)
                Malformed();
        std::memcpy(parsed.Value.data(), entry + NameSize, Size);
        entries.push_back(std::move(parsed));
    }
    return entries;
}

TValue Find(std::span<const std::uint8_t> Table, std::string_view Name) {
    for (const auto& entry : ParseTable(Table))
        if (entry.Name == Name)
            return entry.Value;
    // Reached only when no entry matches, which fails like a damaged table.
    Malformed();
}

std::vector<std::uint8_t> FormatTable(const std::vector<TEntry>& Entries) {
    std::vector<std::uint8_t> table(TableMagic, TableMagic + sizeof(TableMagic));
    const auto count = static_cast<std::uint32_t>(Entries.size());
    // The count is written low byte first, as LoadLE32 reads it.
    for (int shift = 0; shift < 32; shift += 8)
        table.push_back(static_cast<std::uint8_t>(count >> shift));
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const TEntry& e = Entries[i];
        // The limit of 15 keeps at least one NUL pad byte, and an embedded NUL would cut the name
        // short when parsed.
        if (e.Name.empty() || e.Name.size() >= NameSize || e.Name.find('\0') != std::string::npos)
            throw std::invalid_argument("a digest table name must be 1 to 15 characters: " +
                                        e.Name);
        for (std::size_t j = 0; j < i; ++j)
            if (Entries[j].Name == e.Name)
                throw std::invalid_argument("a digest table name repeats: " + e.Name);
        // Zero-initialised, so the bytes after the name are NUL padding.
        std::uint8_t name[NameSize] = {};
        std::memcpy(name, e.Name.data(), e.Name.size());
        table.insert(table.end(), name, name + NameSize);
        table.insert(table.end(), e.Value.begin(), e.Value.end());
    }
    return table;
}

} // namespace Digest

std::size_t TDigestingStream::Read(void*, std::size_t) {
    return 0;
}

std::size_t TDigestingStream::Write(const void* Buffer, std::size_t Count) {
    const std::size_t taken = FTarget.Write(Buffer, Count);
    // Only the bytes the target took are digested, capped at Count.
    FDigester.Update(Buffer, taken < Count ? taken : Count);
    return taken;
}
