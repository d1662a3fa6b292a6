// The payload digest and its table: the digest of bytes streamed in pieces, the table's format
// and every way a table can be malformed, and the stream that digests what its target takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/core/Exceptions.h"
#include "classlib/streams/Streams.h"
#include "payload/Digest.h"
#include "payload/DigestTable.h"
#include "payload/DigestingStream.h"
#include "testkit/SplitMix64.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deterministic bytes: the low byte of each TSplitMix64 value for the given seed.
Bytes Random(std::size_t Size, std::uint64_t Seed) {
    TSplitMix64 rng(Seed);
    Bytes data(Size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng.Next());
    return data;
}

// For 3 MiB = 3145728 bytes in pieces of 240, the loop makes 13107 full pieces and then a final
// piece of 48 through the std::min.
TEST(Digest, InPiecesEqualsWholeAndOneBitChangesIt) {
    const Bytes data = Random(3 << 20, 1);
    const Digest::TValue whole = Digest::Of(data.data(), data.size());
    for (const std::size_t piece : {1u, 7u, 240u, 4096u, 1u << 20}) {
        Digest::TDigester d;
        for (std::size_t at = 0; at < data.size(); at += piece)
            d.Update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(d.Value(), whole) << "pieces of " << piece;
    }
    Bytes flipped = data;
    // One flipped bit and one dropped final byte must each change the digest. A fresh digester
    // must equal the digest of zero bytes.
    flipped[123456] ^= 0x10;
    EXPECT_NE(Digest::Of(flipped.data(), flipped.size()), whole);
    EXPECT_NE(Digest::Of(data.data(), data.size() - 1), whole);
    EXPECT_EQ(Digest::TDigester().Value(), Digest::Of(nullptr, 0));
}

TEST(Digest, HexRoundTripsAndRejectsAnythingElse) {
    const Digest::TValue value = Digest::Of("abc", 3);
    const std::string hex = Digest::ToHex(value);
    EXPECT_EQ(hex.size(), 32u);
    Digest::TValue parsed{};
    ASSERT_TRUE(Digest::FromHex(hex, parsed));
    EXPECT_EQ(parsed, value);
    // Upper-case hex must parse to the same value.
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(Digest::FromHex(upper, parsed));
    EXPECT_EQ(parsed, value);
    // "g" and then hex from its second digit, built by appending: GCC 12 at -O3 on i686 warns
    // (-Wrestrict, wrongly) about the libstdc++ insert that "g" + ... makes.
    const std::string badDigit = std::string("g").append(hex, 1);
    // Each bad input (one digit short, one digit extra, a non-hex first digit, empty) must fail
    // and leave the output value as it was.
    for (const std::string& bad : {hex.substr(1), hex + "0", badDigit, std::string()}) {
        Digest::TValue untouched = value;
        EXPECT_FALSE(Digest::FromHex(bad, untouched)) << bad;
        EXPECT_EQ(untouched, value) << bad;
    }
}

// The last name has 15 characters, the longest FormatTable accepts, since 16 is refused below.
std::vector<Digest::TEntry> SomeEntries() {
    return {{"EXE", Digest::Of("1", 1)},
            {"DAT", Digest::Of("2", 1)},
            {"FIFTEEN_CHARS_X", Digest::Of("3", 1)}};
}

TEST(DigestTable, FormatsAndParsesBackAndFindsByName) {
    const auto entries = SomeEntries();
    // The table is a header followed by one fixed-size entry per name, with nothing else.
    const Bytes table = Digest::FormatTable(entries);
    EXPECT_EQ(table.size(), Digest::TableHeaderSize + entries.size() * Digest::EntrySize);
    const auto parsed = Digest::ParseTable(table);
    ASSERT_EQ(parsed.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(parsed[i].Name, entries[i].Name);
        EXPECT_EQ(parsed[i].Value, entries[i].Value);
        EXPECT_EQ(Digest::Find(table, entries[i].Name), entries[i].Value);
    }
    EXPECT_TRUE(Digest::ParseTable(Digest::FormatTable({})).empty());
}

// Every malformed table, and every name it does not hold, refuses as a malformed payload does.
TEST(DigestTable, RefusesWhatIsMissingShortOrMalformed) {
    const Bytes good = Digest::FormatTable(SomeEntries());
    // A copy of the good table with the byte at At replaced.
    auto with = [&](std::size_t At, std::uint8_t Value) {
        Bytes t = good;
        t[At] = Value;
        return t;
    };
    // The first entry starts right after the header, with its name field first.
    const std::size_t firstName = Digest::TableHeaderSize;
    // As the case names show, byte 7 is part of the magic and byte 8 carries the entry count. With
    // 3 entries, counts of 4 and 2 each miss by one. Byte 5 of the first name lies past the NUL
    // that ends "EXE".
    const struct {
        const char* Name;
        Bytes Table;
    } cases[] = {
        {"missing", {}},
        {"shorter than its header", Bytes(good.begin(), good.begin() + 11)},
        {"short by one byte", Bytes(good.begin(), good.end() - 1)},
        {"a byte too many",
         [&] {
             Bytes t = good;
             t.push_back(0);
             return t;
         }()},
        {"another magic", with(7, '2')},
        {"a count above its entries", with(8, 4)},
        {"a count below its entries", with(8, 2)},
        {"a count that wraps", with(11, 0x80)},
        {"an empty name", with(firstName, 0)},
        {"a name with no NUL",
         [&] {
             Bytes t = good;
             for (std::size_t i = 0; i < Digest::NameSize; ++i)
                 t[firstName + i] = 'N';
             return t;
         }()},
        {"bytes after the name's NUL", with(firstName + 5, 'x')},
        {"a repeated name",
         [&] {
             Bytes t = good; // "DAT" becomes a second "EXE"
             t[firstName + Digest::EntrySize + 0] = 'E';
             t[firstName + Digest::EntrySize + 1] = 'X';
             t[firstName + Digest::EntrySize + 2] = 'E';
             return t;
         }()},
    };
    for (const auto& c : cases) {
        try {
            Digest::ParseTable(c.Table);
            ADD_FAILURE() << "accepted a table " << c.Name;
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), L"圧縮データの形式が不正です") << c.Name;
        }
        // Find must refuse a malformed table even when the name it asks for is present.
        EXPECT_THROW(Digest::Find(c.Table, "EXE"), EReadError) << c.Name;
    }
    // A name the table lacks, and the empty name, are refused in the same way.
    EXPECT_THROW(Digest::Find(good, "GRA3"), EReadError);
    EXPECT_THROW(Digest::Find(good, ""), EReadError);
}

TEST(DigestTable, FormatRefusesNamesThatCannotBeRead) {
    const Digest::TValue v{};
    // FormatTable refuses an empty name, a 16-character name, an embedded NUL and a repeated name
    // with std::invalid_argument, the same kinds of name that ParseTable refuses in a table.
    EXPECT_THROW(Digest::FormatTable({{"", v}}), std::invalid_argument);
    EXPECT_THROW(Digest::FormatTable({{"SIXTEEN_CHARS_XX", v}}), std::invalid_argument);
    EXPECT_THROW(Digest::FormatTable({{std::string("A\0B", 3), v}}), std::invalid_argument);
    EXPECT_THROW(Digest::FormatTable({{"DAT", v}, {"DAT", v}}), std::invalid_argument);
}

// A target that takes fewer bytes than it is handed.
class TShortStream : public TStream {
public:
    explicit TShortStream(std::size_t Room) : FRoom(Room) {}
    // Reads always return 0; only the writing side is used.
    std::size_t Read(void*, std::size_t) override { return 0; }
    // Takes at most the remaining room, keeps the bytes it took and reports how many.
    std::size_t Write(const void* Buffer, std::size_t Count) override {
        const std::size_t n = std::min(Count, FRoom);
        const auto* p = static_cast<const std::uint8_t*>(Buffer);
        Taken.insert(Taken.end(), p, p + n);
        FRoom -= n;
        return n;
    }
    Bytes Taken;

private:
    std::size_t FRoom;
};

// Room for 3000 bytes: the first write of 2000 is taken whole, and the second is cut from 3000 to
// 1000. The digest must cover exactly the 3000 bytes taken. With no room left, WriteBuffer must
// raise EWriteError.
TEST(TDigestingStream, DigestsWhatTheTargetTookAndPassesShortWritesOn) {
    const Bytes data = Random(5000, 2);
    TShortStream target(3000);
    TDigestingStream digesting(target);
    EXPECT_EQ(digesting.Write(data.data(), 2000), 2000u);
    EXPECT_EQ(digesting.Write(data.data() + 2000, 3000), 1000u);
    EXPECT_EQ(target.Taken, Bytes(data.begin(), data.begin() + 3000));
    EXPECT_EQ(digesting.Value(), Digest::Of(data.data(), 3000));
    EXPECT_THROW(digesting.WriteBuffer(data.data(), 10), EWriteError);
}

} // namespace
