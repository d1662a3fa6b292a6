/*
 * Parses and builds the digest table: an 8-byte magic, a little-endian entry count, then fixed
 * 32-byte entries of a NUL-padded name and a 16-byte digest. ParseTable refuses any departure from
 * that layout with the malformed-payload EReadError. Find parses the whole table on each call and
 * then searches it. FormatTable writes the same layout and refuses the names that ParseTable would
 * reject.
 */
#include "payload/DigestTable.h"

#include <cstring>
#include <stdexcept>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "payload/LittleEndian.h"

namespace Digest {

namespace {

[[noreturn]] void Malformed() {
    throw EReadError(Messages::SInvalidPackedData);
}

} // namespace

std::vector<TEntry> ParseTable(std::span<const std::uint8_t> Table) {
    if (Table.size() < TableHeaderSize ||
        std::memcmp(Table.data(), TableMagic, sizeof(TableMagic)) != 0)
        Malformed();
    // The count sits at offset 8. A 76-byte table leaves 64 bytes after the 12-byte header, which
    // is exactly two entries, so the count must be 2.
    const std::uint32_t count = LoadLE32(Table.data() + sizeof(TableMagic));
    // Compared as counts, so that no product of a hostile count can wrap.
    if ((Table.size() - TableHeaderSize) % EntrySize != 0 ||
        (Table.size() - TableHeaderSize) / EntrySize != count)
        Malformed();
    std::vector<TEntry> entries;
    // The count is now tied to the table's length, so the reservation is no larger than the table
    // holds.
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = Table.data() + TableHeaderSize + i * EntrySize;
        const auto* name = reinterpret_cast<const char*>(entry);
        // strnlen stops at 16, so a name with no NUL gives NameSize and is refused.
        const std::size_t length = strnlen(name, NameSize);
        // At least one NUL, and nothing but NULs after the name.
        if (length == 0 || length == NameSize)
            Malformed();
        for (std::size_t j = length; j < NameSize; ++j)
            if (name[j] != '\0')
                Malformed();
        TEntry parsed{std::string(name, length), {}};
        // Each name is compared with every earlier one, and a repeat makes the table malformed.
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
    // A name not in the table fails exactly as a damaged table does.
    Malformed();
}

std::vector<std::uint8_t> FormatTable(const std::vector<TEntry>& Entries) {
    std::vector<std::uint8_t> table(TableMagic, TableMagic + sizeof(TableMagic));
    const auto count = static_cast<std::uint32_t>(Entries.size());
    // The count is written low byte first, matching LoadLE32.
    for (int shift = 0; shift < 32; shift += 8)
        table.push_back(static_cast<std::uint8_t>(count >> shift));
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const TEntry& e = Entries[i];
        // At most 15 characters leaves at least one NUL pad, as ParseTable demands. An embedded
        // NUL would shorten the name on reading.
        if (e.Name.empty() || e.Name.size() >= NameSize || e.Name.find('\0') != std::string::npos)
            throw std::invalid_argument("a digest table name must be 1 to 15 characters: " +
                                        e.Name);
        for (std::size_t j = 0; j < i; ++j)
            if (Entries[j].Name == e.Name)
                throw std::invalid_argument("a digest table name repeats: " + e.Name);
        // Zero-initialised, so every byte past the name is NUL padding.
        std::uint8_t name[NameSize] = {};
        std::memcpy(name, e.Name.data(), e.Name.size());
        table.insert(table.end(), name, name + NameSize);
        table.insert(table.end(), e.Value.begin(), e.Value.end());
    }
    return table;
}

} // namespace Digest
