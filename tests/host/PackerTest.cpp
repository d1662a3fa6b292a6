// The packer: round trips through the product's decoder, the conventions of the emitted body
// (checked by an independent token walker), the parse's optimality on small inputs against an
// exhaustive search, and the packer command on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "classlib/streams/Streams.h"
#include "payload/Digest.h"
#include "payload/DigestTable.h"
#include "payload/PackedStream.h"
#include "testkit/SplitMix64.h"
#include "tools/packer/Packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed-seed generator (splitmix64), so that every run packs the same inputs.
class TRandom : public TSplitMix64 {
public:
    using TSplitMix64::TSplitMix64;
    // Takes the low 8 bits of the next 64-bit value.
    std::uint8_t Byte() { return std::uint8_t(Next()); }
};

// Below(Alphabet) keeps every byte in 0..Alphabet-1, so a small alphabet yields data dense in
// short matches; the same seed always yields the same bytes.
Bytes Random(std::size_t Size, std::uint64_t Seed, unsigned Alphabet = 256) {
    TRandom r(Seed);
    Bytes b(Size);
    for (auto& c : b)
        c = std::uint8_t(r.Below(Alphabet));
    return b;
}

// Whole words are appended until there are at least Size bytes, and the result is then cut to
// exactly Size, so the last word may be partial.
Bytes Text(std::size_t Size, std::uint64_t Seed) {
    static const char* const words[] = {"the ",    "window ", "folder ", "update ",   "file ",
                                        "game ",   "of ",     "and ",    "to ",       "payload ",
                                        "is ",     "start ",  "\n",      "KALDOREN ", "data, ",
                                        "bytes. ", "in ",     "record "};
    TRandom r(Seed);
    Bytes b;
    while (b.size() < Size) {
        const char* w = words[r.Below(std::size(words))];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    b.resize(Size);
    return b;
}

// Text, noise, small integers and long repeats in turn: the kinds of data game files mix.
Bytes Mixed(std::size_t Size, std::uint64_t Seed) {
    TRandom r(Seed);
    Bytes b;
    while (b.size() < Size) {
        // Each piece is 200 to 3199 bytes long.
        const std::size_t part = 200 + r.Below(3000);
        Bytes piece;
        switch (r.Below(4)) {
        case 0:
            piece = Text(part, r.Next());
            break;
        case 1:
            piece = Random(part, r.Next());
            break;
        case 2:
            // An alphabet of six gives the small-integer kind of data.
            piece = Random(part, r.Next(), 6);
            break;
        default:
            // A repeat is only taken once more than 20000 bytes exist; before that the piece stays
            // empty and the round adds nothing. from lies 1 to 20000 bytes back, so some matches
            // sit beyond the 16384 a far match can reach, and the copy is clipped at the current
            // end.
            if (b.size() > 20000) {
                const std::size_t from = b.size() - 1 - r.Below(20000);
                piece.assign(b.begin() + std::ptrdiff_t(from),
                             b.begin() + std::ptrdiff_t(std::min(from + part, b.size())));
            }
        }
        b.insert(b.end(), piece.begin(), piece.end());
    }
    b.resize(Size);
    return b;
}

// Long repeats of a short random pattern with a stray byte here and there: large outputs
// that pack quickly and still exercise far matches across the decoder's block writes.
Bytes Repetitive(std::size_t Size, std::uint64_t Seed) {
    TRandom r(Seed);
    // A 97-byte pattern, so the repeats sit at distance 97 and its multiples.
    const Bytes pattern = Random(97, r.Next());
    Bytes b(Size);
    for (std::size_t i = 0; i < Size; ++i)
        b[i] = pattern[i % pattern.size()];
    // The first stray byte lands within the first 5000 bytes, and each later one 1 to 20000 bytes
    // after the previous one.
    for (std::size_t i = r.Below(5000); i < Size; i += 1 + r.Below(20000))
        b[i] = r.Byte();
    return b;
}

// Reads a little-endian 32-bit field of the header.
std::uint32_t LE32(const Bytes& b, std::size_t At) {
    return std::uint32_t(b[At]) | std::uint32_t(b[At + 1]) << 8 | std::uint32_t(b[At + 2]) << 16 |
           std::uint32_t(b[At + 3]) << 24;
}

enum class Kind { Literal, Run, Short, Near, Far };

struct Token {
    Kind K;
    std::size_t Length;
    std::size_t Distance;
};

// The cheapest kind for a match, as the shipped payloads choose it.
Kind CheapestKind(std::size_t Distance, std::size_t Length) {
    if (Length <= 4 && Distance <= 32)
        return Kind::Short;
    if (Length >= 3 && Length <= 18 && Distance <= 1024)
        return Kind::Near;
    return Kind::Far;
}

struct Walk {
    std::vector<Token> Tokens;
    Bytes Output;
    // This uses the same cost model that ExhaustiveBits minimises, so the two totals can be
    // compared directly.
    std::uint64_t Bits = 0; // token bytes * 8 + one flag bit per token
};

// Walks a payload token by token, independently of the product's decoder, and records every
// departure from the conventions as a test failure.
Walk WalkPayload(const Bytes& Payload) {
    // The header is 16 bytes: a 4-byte signature, then PackedSize, which must equal the body
    // length, then UnpackedSize, then a Reserved field that must be 0.
    Walk w;
    if (Payload.size() < 16) {
        ADD_FAILURE() << "payload of " << Payload.size() << " bytes has no header";
        return w;
    }
    EXPECT_EQ(Bytes(Payload.begin(), Payload.begin() + 4), Bytes({0x59, 0x42, 0x83, 0x03}));
    const std::size_t packed = LE32(Payload, 4);
    const std::size_t unpacked = LE32(Payload, 8);
    EXPECT_EQ(LE32(Payload, 12), 0u) << "Reserved";
    EXPECT_EQ(packed + 16, Payload.size()) << "PackedSize";
    const Bytes body(Payload.begin() + 16, Payload.end());

    // Past the end, take records a failure, returns 0 and still advances ip, so the loop's ip <=
    // body.size() test ends the walk.
    std::size_t ip = 0;
    auto take = [&]() -> unsigned {
        if (ip >= body.size()) {
            ADD_FAILURE() << "body ends inside a token";
            ++ip;
            return 0;
        }
        return body[ip++];
    };
    // Flag bits are read from the top: a 0 bit marks a single literal, a 1 bit a run or a match.
    // There is one bit per token and eight tokens per flag byte.
    unsigned flags = take();
    unsigned inGroup = 0;
    std::size_t singlesInRow = 0;
    while (w.Output.size() < unpacked && ip <= body.size()) {
        const std::size_t start = ip;
        Token t{Kind::Literal, 1, 0};
        if (!(flags & 0x80)) {
            w.Output.push_back(std::uint8_t(take()));
            // Eight is the most allowed, because nine or more literals are cheaper as one run,
            // which starts at length 9.
            EXPECT_LE(++singlesInRow, 8u)
                << "single literals in a row at output " << w.Output.size();
        } else {
            singlesInRow = 0;
            const unsigned b1 = take();
            // A run has b1 below 0x80 with its low two bits set, and is followed by (b1 >> 2) + 9
            // literal bytes, from 9 to 40. Example: b1 = 0x03 is a run of 9.
            if (b1 < 0x80 && (b1 & 3) == 3) {
                t = {Kind::Run, (b1 >> 2) + 9, 0};
                for (std::size_t i = 0; i < t.Length; ++i)
                    w.Output.push_back(std::uint8_t(take()));
            } else {
                // A short match is one byte: length (b1 & 3) + 2 is 2 to 4, since 3 in the low
                // bits marks a run, and distance (b1 >> 2) + 1 is 1 to 32. Example: 0x02 gives
                // length 4 and distance 1.
                if (b1 < 0x80) {
                    t = {Kind::Short, (b1 & 3) + 2, (b1 >> 2) + 1};
                } else if (b1 < 0xC0) {
                    // A near match is two bytes: 10 distance bits, six from b1 and the high four
                    // from b2, then length (b2 & 15) + 3. Example: 0x80 0x0F gives distance 1 and
                    // length 18.
                    const unsigned b2 = take();
                    t = {Kind::Near, (b2 & 15) + 3, ((b1 & 0x3F) << 4) + (b2 >> 4) + 1};
                } else {
                    // A far match is three bytes with a 14-bit distance of 1 to 16384. Length
                    // bytes 0xFD, 0xFE and 0xFF mean 256, 1024 and 4096, and any other b3 means b3
                    // + 3, which gives 3 to 255. Example: 0xC0 0x00 0xFF gives distance 1 and
                    // length 4096.
                    const unsigned b2 = take();
                    const unsigned b3 = take();
                    const std::size_t len = b3 == 0xFF   ? 4096
                                            : b3 == 0xFE ? 1024
                                            : b3 == 0xFD ? 256
                                                         : b3 + 3;
                    t = {Kind::Far, len, ((b1 & 0x3F) << 8) + b2 + 1};
                    EXPECT_GE(len, 4u) << "far match shorter than 4 at output " << w.Output.size();
                }
                EXPECT_EQ(int(t.K), int(CheapestKind(t.Distance, t.Length)))
                    << "match of distance " << t.Distance << " and length " << t.Length
                    << " at output " << w.Output.size() << " is not of the cheapest kind";
                // A distance beyond the bytes written so far can't be followed, so the walk stops
                // here.
                if (t.Distance > w.Output.size()) {
                    ADD_FAILURE() << "distance " << t.Distance << " reaches before the start";
                    return w;
                }
                // Copying one byte at a time lets a match overlap its own output: distance 1 with
                // length 4 repeats the last byte four times.
                for (std::size_t i = 0; i < t.Length; ++i)
                    w.Output.push_back(w.Output[w.Output.size() - t.Distance]);
            }
        }
        // Each token costs its bytes times 8 plus its one flag bit.
        w.Bits += 8 * (ip - start) + 1;
        w.Tokens.push_back(t);
        // Moves the next token's bit to the top; the 8-bit mask leaves 0 after a full group, and
        // leaves 0 in the unused bits only if they were 0.
        flags = (flags << 1) & 0xFF;
        if (++inGroup == 8) {
            // When a group of eight ends exactly as the output fills, one more flag byte must
            // follow, and it must be 0 and the last byte of the body. This is how an empty input
            // gets the body 0x00.
            if (w.Output.size() >= unpacked) {
                // The closing flag byte: present, 0, and the last byte of the body.
                EXPECT_EQ(ip + 1, body.size()) << "closing flag byte";
                if (ip < body.size()) {
                    EXPECT_EQ(body[ip], 0) << "closing flag byte";
                }
                return w;
            }
            flags = take();
            inGroup = 0;
        }
    }
    // Reached when the walk ends inside a group, or when a match or run overshot UnpackedSize.
    EXPECT_EQ(w.Output.size(), unpacked) << "the last token ends past UnpackedSize";
    EXPECT_EQ(flags, 0u) << "unused flag bits of the last group";
    EXPECT_EQ(ip, body.size()) << "bytes behind the last token";
    return w;
}

// Decodes through the product's decoder over in-memory streams, independently of the walker.
Bytes Decode(const Bytes& Payload) {
    TCustomMemoryStream source(Payload.data(), Payload.size());
    TMemoryStream target;
    DecodePackedStream(source, target);
    return target.Data();
}

// Packs, decodes through the product's decoder, and walks the body for the conventions.
Walk CheckRoundTrip(const Bytes& Data) {
    // Each payload is checked three ways: by the product's decoder, by the walker, and by
    // VerifyPayload, which must accept it.
    const Bytes payload = PackPayload(Data.data(), Data.size());
    EXPECT_EQ(LE32(payload, 8), Data.size()) << "UnpackedSize";
    EXPECT_TRUE(Decode(payload) == Data) << "decoded bytes differ from the source";
    Walk w = WalkPayload(payload);
    EXPECT_TRUE(w.Output == Data) << "walked bytes differ from the source";
    EXPECT_NO_THROW(VerifyPayload(payload, Data.data(), Data.size()));
    return w;
}

struct RoundTripCase {
    const char* Name;
    Bytes Data;
};

TEST(PackPayload, RoundTripsVariedData) {
    // The sizes sit around the thresholds the format has: 8 and 9 for a run, 40 and 41 for the
    // longest run, and 1025 and 4097 for far lengths. They also run past 16384 in distance and to
    // either side of 2 MiB.
    const std::size_t MiB = 1u << 20;
    const RoundTripCase cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two equal bytes", {7, 7}},
        {"all same, 5", Bytes(5, 'x')},
        {"all same, 300", Bytes(300, 0)},
        {"all same, 1025", Bytes(1025, 0xFF)},
        {"all same, 4097", Bytes(4097, 'x')},
        {"all same, 100000", Bytes(100000, 0)},
        {"7 random", Random(7, 1)},
        {"8 random", Random(8, 2)},
        {"9 random", Random(9, 3)},
        {"40 random", Random(40, 4)},
        {"41 random", Random(41, 5)},
        {"63 random", Random(63, 6)},
        {"64 random", Random(64, 7)},
        {"65 random", Random(65, 8)},
        {"random, 50000", Random(50000, 9)},
        {"small alphabet", Random(30000, 10, 4)},
        {"text", Text(60000, 11)},
        {"mixed", Mixed(200000, 12)},
        {"distances past 16384", Mixed(70000, 13)},
        {"2 MiB - 1", Repetitive(2 * MiB - 1, 14)},
        {"2 MiB", Repetitive(2 * MiB, 15)},
        {"2 MiB + 1", Repetitive(2 * MiB + 1, 16)},
        {"3 MiB + 4097", Repetitive(3 * MiB + 4097, 17)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CheckRoundTrip(c.Data);
    }
}

// Every token count modulo 8, so the closing flag byte is met both present and absent.
TEST(PackPayload, GroupBoundaries) {
    // Inputs of 1 to 70 distinct bytes can't match, so they pack into literals and runs, and their
    // token counts must reach every residue modulo 8.
    bool residues[8] = {};
    for (std::size_t n = 1; n <= 70; ++n) {
        SCOPED_TRACE(n);
        Bytes distinct(n); // no byte repeats, so nothing can match
        for (std::size_t i = 0; i < n; ++i)
            distinct[i] = std::uint8_t(i * 97 + n);
        residues[CheckRoundTrip(distinct).Tokens.size() % 8] = true;
    }
    EXPECT_EQ(std::count(std::begin(residues), std::end(residues), true), 8);
}

TEST(PackPayload, ExactEncodings) {
    struct Case {
        const char* Name;
        Bytes Data;
        Bytes Body;
    };
    const Bytes eight = Random(8, 21);
    const Bytes nine = Random(9, 22);
    // A zero flag byte, the eight literals, and then the closing flag byte, since the group of
    // eight ends exactly as the output fills.
    Bytes eightBody = {0x00};
    eightBody.insert(eightBody.end(), eight.begin(), eight.end());
    eightBody.push_back(0x00);
    // The flag 0x80 marks the one token as non-literal, 0x03 is a run of 9, and the nine bytes
    // follow; no closing byte is needed because the group is not full.
    Bytes nineBody = {0x80, 0x03};
    nineBody.insert(nineBody.end(), nine.begin(), nine.end());
    const Case cases[] = {
        // A lone flag byte: the body starts with one even when no token follows.
        {"empty", {}, {0x00}},
        {"one literal", {'x'}, {0x00, 'x'}},
        {"distance 1, length 4 is a short match", Bytes(5, 'x'), {0x40, 'x', 0x02}},
        {"distance 1, length 18 is a near match", Bytes(19, 'x'), {0x40, 'x', 0x80, 0x0F}},
        {"length 4096 is a far match", Bytes(4097, 'x'), {0x40, 'x', 0xC0, 0x00, 0xFF}},
        {"eight literals close their group", eight, eightBody},
        {"nine literals are a run", nine, nineBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes payload = PackPayload(c.Data.data(), c.Data.size());
        EXPECT_EQ(Bytes(payload.begin() + 16, payload.end()), c.Body);
        CheckRoundTrip(c.Data);
    }
}

// Lengths a far match cannot express (257-1023, 1025-4095) are split into ones it can.
TEST(PackPayload, SplitsLongMatches) {
    // The data is a 50-byte block repeated, so after the first 50 bytes one match at distance 50
    // could cover the rest; that match is len bytes and must be split into lengths a far match can
    // encode.
    for (const std::size_t len : {257u, 600u, 1023u, 1024u, 1025u, 3000u, 4095u, 4096u, 9000u}) {
        SCOPED_TRACE(len);
        // The length doubles as the seed, so every length gets different data.
        Bytes data = Random(50, len);
        const Bytes again(data.begin(), data.end());
        while (data.size() < 50 + len)
            data.insert(data.end(), again.begin(), again.end());
        data.resize(50 + len);
        const Walk w = CheckRoundTrip(data);
        for (const Token& t : w.Tokens)
            EXPECT_TRUE(t.K != Kind::Far || t.Length <= 256 || t.Length == 1024 ||
                        t.Length == 4096);
    }
}

// The cheapest encoding under the conventions, in bits (8 per token byte, 1 per token), found
// by trying every distance and length at every position.
std::uint64_t ExhaustiveBits(const Bytes& Data) {
    // cost[p][c] is the fewest bits that reach position p with exactly c single literals just
    // written (0 to 8). A literal costs 9 bits and is only allowed while c < 8. A run of 9 to 40
    // costs 8 * len + 9. Matches cost 9, 17 or 25 bits by kind.
    const std::size_t n = Data.size();
    constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    // cost[p][c]: reach p with c single literals just written.
    std::vector<std::array<std::uint64_t, 9>> cost(n + 1);
    for (auto& row : cost)
        row.fill(none);
    cost[0][0] = 0;
    auto lower = [&](std::size_t p, std::size_t c, std::uint64_t v) {
        cost[p][c] = std::min(cost[p][c], v);
    };
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint64_t best = *std::min_element(cost[p].begin(), cost[p].end());
        // A literal step from each c below 8 to c + 1, so nine single literals in a row never
        // occur.
        for (std::size_t c = 0; c < 8; ++c)
            if (cost[p][c] != none)
                lower(p + 1, c + 1, cost[p][c] + 9);
        // A run starts from the best state at p whatever its c, and resets the count of single
        // literals to 0.
        for (std::size_t len = 9; len <= 40 && p + len <= n; ++len)
            lower(p + len, 0, best + 8 * len + 9);
        for (std::size_t d = 1; d <= std::min<std::size_t>(p, 16384); ++d) {
            std::size_t len = 0;
            // Finds the longest match at distance d, capped at 4096; every shorter length down to
            // 2 is then tried.
            while (p + len < n && len < 4096 && Data[p + len] == Data[p + len - d])
                ++len;
            for (std::size_t l = 2; l <= len; ++l) {
                const Kind k = CheapestKind(d, l);
                // Only the cheapest kind is tried, as the walker demands. Length 2 beyond distance
                // 32, and length 3 beyond 1024, fall to Far, which needs at least 4, so they are
                // not usable.
                const bool expressible = k == Kind::Short ? true
                                         : k == Kind::Near
                                             ? l >= 3
                                             : l >= 4 && (l <= 256 || l == 1024 || l == 4096);
                if (expressible)
                    lower(p + l, 0, best + (k == Kind::Short ? 9 : k == Kind::Near ? 17 : 25));
            }
        }
    }
    return *std::min_element(cost[n].begin(), cost[n].end());
}

// The walked bit count of the packer's output must equal the exhaustive minimum, which shows the
// parse is optimal under this cost model. The inputs stay small because the search tries up to
// 16384 distances at each position.
TEST(PackPayload, ParseIsOptimalOnSmallInputs) {
    const RoundTripCase cases[] = {
        {"binary alphabet", Random(1200, 31, 2)},
        {"four letters", Random(1500, 32, 4)},
        {"sixteen letters", Random(2000, 33, 16)},
        {"text", Text(2500, 34)},
        {"mixed", Mixed(3000, 35)},
        {"literals and matches alternating",
         [] {
             Bytes b = Random(3000, 36);
             // Every 20 bytes, 3 to 11 bytes are copied from 37 back, so distance-37 matches,
             // beyond Short's 32 and within Near's range, alternate with random literals.
             for (std::size_t i = 40; i + 12 < b.size(); i += 20)
                 std::copy_n(b.begin() + std::ptrdiff_t(i - 37), 3 + i % 9,
                             b.begin() + std::ptrdiff_t(i));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Walk w = CheckRoundTrip(c.Data);
        EXPECT_EQ(w.Bits, ExhaustiveBits(c.Data));
    }
}

TEST(PackPayload, RejectsInputsTooLargeForTheFormat) {
    const std::uint8_t byte = 0;
    // Only one byte backs the pointer, so the size must be refused before any byte is read.
    EXPECT_THROW(PackPayload(&byte, std::size_t(Packed::MaxSize) + 1), EPackError);
}

TEST(VerifyPayload, ReportsADifference) {
    const Bytes data = Text(5000, 41);
    const Bytes payload = PackPayload(data.data(), data.size());
    Bytes other = data;
    // A single flipped bit, a size one larger, and one extra byte after the payload must each be
    // reported as a difference.
    other[4321] ^= 1;
    EXPECT_THROW(VerifyPayload(payload, other.data(), other.size()), EPackError);
    EXPECT_THROW(VerifyPayload(payload, data.data(), data.size() + 1), EPackError);
    Bytes trailing = payload;
    trailing.push_back(0);
    EXPECT_THROW(VerifyPayload(trailing, data.data(), data.size()), EPackError);
}

// The command, run as the build runs it, on files in a folder of the test's own.
class PackerCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id and the test's name, so concurrent runs and tests
        // never share a folder; remove_all first clears anything left over from an earlier run.
        FDir = std::filesystem::temp_directory_path() /
               ("packer-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Path(const char* Name) const { return (FDir / Name).string(); }

    static void WriteFile(const std::string& Path, const Bytes& Data) {
        std::ofstream f(Path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
    }
    static Bytes ReadFile(const std::string& Path) {
        std::ifstream f(Path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }

    // Runs the packer; returns its exit code and leaves its stdout and stderr in Out and Err.
    int Run(const std::string& Args) {
        const std::string out = Path("stdout.txt");
        const std::string err = Path("stderr.txt");
        const std::string cmd = std::string(PACKER_EXE) + " " + Args + " >" + out + " 2>" + err;
        const int status = std::system(cmd.c_str());
        const Bytes o = ReadFile(out);
        const Bytes e = ReadFile(err);
        Out.assign(o.begin(), o.end());
        Err.assign(e.begin(), e.end());
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        // Returns -1 when the process did not exit normally, for example when it was killed by a
        // signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The names in the test folder, so that a leftover temporary file shows.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(FDir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path FDir;
    std::string Out;
    std::string Err;
};

TEST_F(PackerCommand, PackUnpackInfoRoundTrip) {
    const Bytes data = Mixed(100000, 51);
    WriteFile(Path("in.bin"), data);
    ASSERT_EQ(Run("pack " + Path("in.bin") + " " + Path("in.pkd")), 0) << Err;
    const Bytes payload = ReadFile(Path("in.pkd"));
    // The command's file must be identical, byte for byte, to what PackPayload returns for the
    // same data.
    EXPECT_TRUE(payload == PackPayload(data.data(), data.size()));

    ASSERT_EQ(Run("unpack " + Path("in.pkd") + " " + Path("out.bin")), 0) << Err;
    EXPECT_TRUE(ReadFile(Path("out.bin")) == data);

    ASSERT_EQ(Run("info " + Path("in.pkd")), 0) << Err;
    EXPECT_NE(Out.find("Signature     59 42 83 03\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("PackedSize    " + std::to_string(payload.size() - 16) + "\n"),
              std::string::npos)
        << Out;
    EXPECT_NE(Out.find("UnpackedSize  100000\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("Reserved      0\n"), std::string::npos) << Out;
    // The listing proves that no temporary or stray file was left behind by any of the three
    // commands.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in.bin", "in.pkd", "out.bin"}));
}

TEST_F(PackerCommand, EmptyFileRoundTrip) {
    WriteFile(Path("empty"), {});
    ASSERT_EQ(Run("pack " + Path("empty") + " " + Path("empty.pkd")), 0) << Err;
    // 17 bytes: the 16-byte header and the lone flag byte of an empty body.
    EXPECT_EQ(ReadFile(Path("empty.pkd")).size(), 17u);
    ASSERT_EQ(Run("unpack " + Path("empty.pkd") + " " + Path("empty.out")), 0) << Err;
    EXPECT_TRUE(std::filesystem::exists(Path("empty.out")));
    EXPECT_EQ(std::filesystem::file_size(Path("empty.out")), 0u);
}

// A bad payload fails with a message and leaves neither OUT nor a temporary file; an OUT that
// was already there keeps its contents.
TEST_F(PackerCommand, UnpackFailuresLeaveNoOutput) {
    const Bytes data = Text(20000, 61);
    const Bytes good = PackPayload(data.data(), data.size());
    // The header gives PackedSize 2 and UnpackedSize 5. The body's flag 0x80 makes the first token
    // a match, and 0x7C (124) is a short match of length 2 at distance 32, with no output yet to
    // copy from.
    Bytes badDistance = {0x59, 0x42, 0x83, 0x03, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x7C};
    Bytes truncated(good.begin(), good.end() - 100);
    Bytes badSignature = good;
    badSignature[0] = 0x58;
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes lying = good; // UnpackedSize larger than what the tokens produce
    // Raises UnpackedSize by one through its lowest byte, so the tokens end before the promised
    // size is reached.
    lying[8] = std::uint8_t(lying[8] + 1);
    const std::pair<const char*, Bytes> cases[] = {
        {"distance before the start", badDistance},
        {"truncated body", truncated},
        {"bad signature", badSignature},
        {"bytes behind the body", trailing},
        {"UnpackedSize too large", lying},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 10)},
    };
    for (const auto& [name, payload] : cases) {
        SCOPED_TRACE(name);
        WriteFile(Path("bad.pkd"), payload);
        EXPECT_NE(Run("unpack " + Path("bad.pkd") + " " + Path("out.bin")), 0);
        EXPECT_NE(Err.find("packer: "), std::string::npos);
        EXPECT_FALSE(Err.empty());
        // After a failed unpack only the input remains: there is no out.bin and no temporary file.
        EXPECT_EQ(Listing(), std::vector<std::string>{"bad.pkd"});

        // An OUT that already exists must keep its contents when the unpack fails.
        WriteFile(Path("kept.bin"), {1, 2, 3});
        EXPECT_NE(Run("unpack " + Path("bad.pkd") + " " + Path("kept.bin")), 0);
        EXPECT_TRUE(ReadFile(Path("kept.bin")) == Bytes({1, 2, 3}));
        EXPECT_EQ(Listing(), (std::vector<std::string>{"bad.pkd", "kept.bin"}));
        std::filesystem::remove(Path("kept.bin"));
    }
}

TEST_F(PackerCommand, ReportsUsageAndMissingFiles) {
    // Exit code 2 is expected for usage errors: no arguments, a missing operand, or an unknown
    // command.
    EXPECT_EQ(Run(""), 2);
    EXPECT_EQ(Run("pack onlyone"), 2);
    EXPECT_EQ(Run("squash a b"), 2);
    EXPECT_NE(Run("pack " + Path("missing") + " " + Path("out.pkd")), 0);
    EXPECT_NE(Err.find("missing"), std::string::npos) << Err;
    EXPECT_NE(Run("pack " + Path("in") + " " + Path("no/such/dir/out.pkd")), 0);
    EXPECT_NE(Run("info " + Path("missing")), 0);
    // None of these failures may create a file in the folder.
    EXPECT_EQ(Listing(), std::vector<std::string>{});
}

// The table the build carries, the digest info shows, and unpack's check, which leaves no OUT
// when the decoded bytes have another digest.
TEST_F(PackerCommand, MakesShowsAndChecksDigests) {
    const Bytes a = Mixed(70000, 81);
    const Bytes b = Text(3000, 82);
    WriteFile(Path("a.bin"), a);
    WriteFile(Path("b.bin"), b);
    const Digest::TValue da = Digest::Of(a.data(), a.size());
    const Digest::TValue db = Digest::Of(b.data(), b.size());
    // Each NAME=PATH argument adds that file's digest under NAME; both names must then be found
    // with their own digests, and there must be no other entries.
    ASSERT_EQ(Run("digests " + Path("table") + " A=" + Path("a.bin") + " BB=" + Path("b.bin")), 0)
        << Err;
    const Bytes table = ReadFile(Path("table"));
    EXPECT_EQ(Digest::Find(table, "A"), da);
    EXPECT_EQ(Digest::Find(table, "BB"), db);
    EXPECT_EQ(Digest::ParseTable(table).size(), 2u);

    ASSERT_EQ(Run("pack " + Path("a.bin") + " " + Path("a.pkd")), 0) << Err;
    ASSERT_EQ(Run("info " + Path("a.pkd")), 0) << Err;
    EXPECT_NE(Out.find("Digest        " + Digest::ToHex(da) + "\n"), std::string::npos) << Out;
    ASSERT_EQ(
        Run("unpack " + Path("a.pkd") + " " + Path("a.out") + " --digest " + Digest::ToHex(da)), 0)
        << Err;
    EXPECT_TRUE(ReadFile(Path("a.out")) == a);

    const std::vector<std::string> before = Listing();
    // These are a digest of other data, text that isn't hex, and a correct digest with one extra
    // character.
    for (const std::string& bad :
         {Digest::ToHex(db), std::string("xyz"), Digest::ToHex(da) + "0"}) {
        EXPECT_NE(Run("unpack " + Path("a.pkd") + " " + Path("x.out") + " --digest " + bad), 0)
            << bad;
        EXPECT_FALSE(Err.empty());
    }
    for (const std::string& bad :
         {"A=" + Path("a.bin") + " A=" + Path("b.bin"), "SIXTEEN_CHARS_XX=" + Path("a.bin"),
          "=" + Path("a.bin"), "A" + Path("a.bin"), "A=" + Path("missing")}) {
        EXPECT_NE(Run("digests " + Path("t2") + " " + bad), 0) << bad;
        EXPECT_FALSE(Err.empty()) << bad;
    }
    // The listing is unchanged: no x.out from a rejected unpack and no t2 from a rejected table.
    EXPECT_EQ(Listing(), before);
}

TEST_F(PackerCommand, InfoRejectsAMalformedHeader) {
    const Bytes data = Text(1000, 71);
    Bytes payload = PackPayload(data.data(), data.size());
    // With a non-zero Reserved field, info still prints the header, showing the bad value, but
    // exits non-zero and writes an error.
    payload[12] = 1; // Reserved
    WriteFile(Path("bad.pkd"), payload);
    EXPECT_NE(Run("info " + Path("bad.pkd")), 0);
    EXPECT_NE(Out.find("Reserved      1\n"), std::string::npos) << Out;
    EXPECT_FALSE(Err.empty());
}

} // namespace
