/*
 * Table-driven and randomized tests check DecodePackedStream against hand-made expectations and
 * against Model::ReferenceDecode. Cases() pairs each payload with the bytes it must produce or the
 * EReadError message it must raise, and the first test runs every case through both the decoder
 * and the model. TRecordingStream records the size of each write and can cap how much it takes, so
 * later tests check how the output is split into writes and what a short write does. Random
 * payloads, then truncated and single-byte-mutated copies of one, are decoded and compared with
 * the model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "payload/PackedStream.h"
#include "testkit/PayloadModel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Model::TokenWriter;
using Model::WithHeader;

// 1 << 20 = 1048576 bytes, the unit of the write sizes expected below.
constexpr std::size_t MiB = 1u << 20;

// Expected output of a match that keeps repeating a single literal.
Bytes Repeat(std::uint8_t B, std::size_t N) {
    return Bytes(N, B);
}
// A is taken by value, so the caller's vector is left unchanged.
Bytes Cat(Bytes A, const Bytes& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}
// Bytes 0x30, 0x31, … so each byte of a literal run differs and a misplaced byte shows; the
// callers here use at most 40, the last being 0x57.
Bytes Ascending(std::size_t N) {
    Bytes b(N);
    for (std::size_t i = 0; i < N; ++i)
        b[i] = std::uint8_t(0x30 + i);
    return b;
}

// When Error is null, decoding Payload must succeed and produce Output. Otherwise it must throw
// EReadError with that message and leave the target empty.
struct Case {
    std::string Name;
    Bytes Payload;
    Bytes Output;                   // when Error is null
    const wchar_t* Error = nullptr; // the EReadError message expected instead
};

// The message that format rejections expect, as opposed to Messages::SReadError for a source that
// runs out.
const wchar_t* const Invalid = Messages::SInvalidPackedData;

// "B" and then As up to Produced bytes, followed by one token: it must copy the B from exactly
// Produced bytes back.
Case FarthestBack(std::string Name, std::size_t Produced, void (*Token)(TokenWriter&)) {
    // 'B' lands at index 0. Far matches are added only while 4096 more bytes still fit under
    // Produced, then single literals fill up to exactly Produced, so the token's distance equals
    // Produced.
    TokenWriter w;
    w.Literal('B').Literal('A');
    while (w.Output().size() + 4096 <= Produced)
        w.Far(1, 0xFF);
    while (w.Output().size() < Produced)
        w.Literal('A');
    Token(w);
    // The expected output comes from the writer itself, not from a hand-written list.
    return {std::move(Name), w.Payload(), w.Output()};
}

std::vector<Case> Cases() {
    const Bytes eight = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // As the case names show, WithHeader takes the body and the unpacked size, and optionally
    // overrides the packed size, the reserved field and the signature. In "source shorter than its
    // body" the header declares 6 body bytes but only 5 follow, so the source runs out and the
    // read error is raised instead of the format error.
    std::vector<Case> c = {
        {"worked example",
         {0x59, 0x42, 0x83, 0x03, 0x06, 0,    0,    0,    0x0C, 0,    0,
          0,    0,    0,    0,    0,    0x10, 0x61, 0x62, 0x63, 0x80, 0x26},
         {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
        // The first flag byte is fetched even then, from the spare bytes when the body is empty.
        {"nothing to produce, empty body", WithHeader({}, 0), {}},
        {"nothing to produce, one flag byte", WithHeader({0x00}, 0), {}},
        // The closing flag byte is fetched after the eighth token and never used.
        {"eight literals and the closing flag", WithHeader(Cat(Cat({0}, eight), {0}), 8), eight},
        {"eight literals, closing flag left out", WithHeader(Cat({0}, eight), 8), eight},
        {"closing flag of any value", WithHeader(Cat(Cat({0}, eight), {0xFF}), 8), eight},
        {"unused flag bits ignored", WithHeader({0x7F, 'a'}, 1), {'a'}},
        {"shortest literal run", WithHeader(Cat({0x80, 0x03}, Ascending(9)), 9), Ascending(9)},
        {"longest literal run", WithHeader(Cat({0x80, 0x7F}, Ascending(40)), 40), Ascending(40)},
        {"short match at distance 1", WithHeader({0x40, 'x', 0x02}, 5), Repeat('x', 5)},
        {"far match at distance 1", WithHeader({0x40, 'x', 0xC0, 0x00, 0xFF}, 4097),
         Repeat('x', 4097)},
        {"far length FC", WithHeader({0x40, 'x', 0xC0, 0x00, 0xFC}, 256), Repeat('x', 256)},
        {"far length FD", WithHeader({0x40, 'x', 0xC0, 0x00, 0xFD}, 257), Repeat('x', 257)},
        {"far length FE", WithHeader({0x40, 'x', 0xC0, 0x00, 0xFE}, 1025), Repeat('x', 1025)},
        {"far length FF", WithHeader({0x40, 'x', 0xC0, 0x00, 0xFF}, 4097), Repeat('x', 4097)},
        FarthestBack("short match 7C, 32 back", 32, [](TokenWriter& w) { w.Short(32, 2); }),
        FarthestBack("near match BF F0, 1024 back", 1024, [](TokenWriter& w) { w.Near(1024, 3); }),
        FarthestBack("far match FF FF, 16384 back", 16384,
                     [](TokenWriter& w) { w.Far(16384, 0x01); }),

        // Rejections: each breaks one limit of a well-formed payload.
        {"signature",
         WithHeader({0}, 0, {}, 0, std::array<std::uint8_t, 4>{0x59, 0x42, 0x83, 0x04}.data()),
         {},
         Invalid},
        {"reserved not 0", WithHeader({0}, 0, {}, 1), {}, Invalid},
        {"PackedSize 2^31", WithHeader({0}, 0, 0x80000000u), {}, Invalid},
        {"UnpackedSize 2^31", WithHeader({0x00, 'a'}, 0x80000000u), {}, Invalid},
        {"UnpackedSize FFFFFFFF", WithHeader({0x00, 'a'}, 0xFFFFFFFFu), {}, Invalid},
        {"body ends before its literals", WithHeader({0x00, 'a'}, 3), {}, Invalid},
        {"body ends inside a near match", WithHeader({0x40, 'x', 0x80}, 5), {}, Invalid},
        {"body ends inside a far match", WithHeader({0x40, 'x', 0xC0, 0x00}, 5), {}, Invalid},
        {"body ends inside a literal run",
         WithHeader(Cat({0x80, 0x03}, Ascending(8)), 9),
         {},
         Invalid},
        // The flag fetch after the eighth token falls past the body, yet a token must follow.
        {"body ends at a group that should follow", WithHeader(Cat({0}, eight), 9), {}, Invalid},
        {"first token a match", WithHeader({0x80, 0x02}, 4), {}, Invalid},
        {"far match reaching before the start",
         WithHeader({0x40, 'x', 0xC0, 0x01, 0x00}, 4),
         {},
         Invalid},
        {"token past UnpackedSize", WithHeader({0x40, 0x78, 0x02}, 3), {}, Invalid},
        {"literal run past UnpackedSize",
         WithHeader(Cat({0x80, 0x03}, Ascending(9)), 8),
         {},
         Invalid},
        {"trailing byte inside a group", WithHeader({0x00, 'a', 0x00}, 1), {}, Invalid},
        {"two bytes after a completed group",
         WithHeader(Cat(Cat({0}, eight), {0, 0}), 8),
         {},
         Invalid},
        {"source shorter than the header",
         {0x59, 0x42, 0x83, 0x03, 0x06, 0, 0, 0, 0x0C, 0},
         {},
         Messages::SReadError},
        {"source shorter than its body",
         WithHeader({0x10, 0x61, 0x62, 0x63, 0x80}, 12, 6),
         {},
         Messages::SReadError},
    };
    return c;
}

// Only sizes are printed, so a failure on a multi-megabyte output stays readable.
std::string Describe(const Bytes& b) {
    return std::to_string(b.size()) + " bytes";
}

TEST(DecodePackedStream, DecodesOrRejectsEachCase) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        TMemoryStream source(c.Payload);
        TMemoryStream target;
        if (!c.Error) {
            EXPECT_NO_THROW(DecodePackedStream(source, target));
            EXPECT_TRUE(target.Data() == c.Output)
                << "expected " << Describe(c.Output) << ", got " << Describe(target.Data());
        } else {
            // An exception other than EReadError escapes this try, and gtest fails the test.
            try {
                DecodePackedStream(source, target);
                ADD_FAILURE() << "decoded " << Describe(target.Data()) << " instead of rejecting";
            } catch (const EReadError& e) {
                EXPECT_EQ(e.Message(), c.Error);
            }
            // Checked after the catch, so a rejection must leave the target empty whether or not
            // the exception carried the expected message.
            EXPECT_EQ(target.Size(), 0u) << "a rejected payload wrote to the target";
        }
        // The model the fuzzer trusts must agree on every case.
        const auto model = Model::ReferenceDecode(c.Payload);
        // The model's optional holds a value exactly when it accepts the payload. For rejected
        // cases only the rejection must agree, not the message.
        EXPECT_EQ(model.has_value(), c.Error == nullptr);
        if (model && !c.Error) {
            EXPECT_TRUE(*model == c.Output);
        }
    }
}

// Remembers the size of every write; takes at most Capacity bytes in all.
class TRecordingStream : public TMemoryStream {
public:
    // The default capacity of SIZE_MAX means the stream takes every byte.
    explicit TRecordingStream(std::size_t Capacity = SIZE_MAX) : FCapacity(Capacity) {}
    std::size_t Write(const void* Buffer, std::size_t Count) override {
        // The requested Count is recorded, not the amount taken, so the tests see the block sizes
        // the decoder chose.
        Writes.push_back(Count);
        // The std::min keeps the unsigned subtraction from wrapping once the stream is full. For
        // example, a capacity of 1.5 MiB with 1 MiB already written leaves 0.5 MiB of room.
        const std::size_t room = FCapacity - std::min(FCapacity, Size());
        // Returning less than Count is the short write the decoder must detect.
        return TMemoryStream::Write(Buffer, std::min(Count, room));
    }
    std::vector<std::size_t> Writes;

private:
    std::size_t FCapacity;
};

TEST(DecodePackedStream, WritesWholeMebibyteBlocksThenTheRest) {
    struct Row {
        std::size_t Size;
        std::vector<std::size_t> Writes;
    };
    // Below 2 MiB the output goes out in a single write. From 2 MiB on it goes out in 1 MiB
    // writes, with a remainder under 1 MiB joined to the last one: 5 MiB + 7 gives four writes of
    // 1 MiB and then 1 MiB + 7.
    const Row rows[] = {
        {1, {1}},
        {2 * MiB - 1, {2 * MiB - 1}},
        {2 * MiB, {MiB, MiB}},
        {2 * MiB + 1, {MiB, MiB + 1}},
        {3 * MiB, {MiB, MiB, MiB}},
        {5 * MiB + 7, {MiB, MiB, MiB, MiB, MiB + 7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Size);
        // The output size also serves as the seed (the first argument, as at the call with seed++
        // below).
        const auto s = Model::RandomPayload(r.Size, r.Size);
        TMemoryStream source(s.Payload);
        TRecordingStream target;
        DecodePackedStream(source, target);
        EXPECT_EQ(target.Writes, r.Writes);
        EXPECT_TRUE(target.Data() == s.Output) << "content differs";
    }
}

TEST(DecodePackedStream, ShortWriteRaisesEWriteErrorAndKeepsWhatWasWritten) {
    // A 3 MiB output, which the block test above expects as three 1 MiB writes.
    const auto s = Model::RandomPayload(7, 3 * MiB);
    // With a capacity of 1.5 MiB, the second write is cut short. With 3 MiB − 1, the third write
    // is one byte short.
    for (const std::size_t capacity : {MiB + MiB / 2, 3 * MiB - 1}) {
        SCOPED_TRACE(capacity);
        TMemoryStream source(s.Payload);
        TRecordingStream target(capacity);
        try {
            DecodePackedStream(source, target);
            ADD_FAILURE() << "a short write went unnoticed";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), Messages::SWriteError);
        }
        // The bytes already taken stay in the target and are a prefix of the correct output.
        ASSERT_EQ(target.Size(), capacity);
        EXPECT_TRUE(std::equal(target.Data().begin(), target.Data().end(), s.Output.begin()));
    }
    // The buffers of the failed decode were released; the next one starts afresh.
    TMemoryStream source(s.Payload);
    TMemoryStream target;
    DecodePackedStream(source, target);
    EXPECT_TRUE(target.Data() == s.Output);
}

// Random token streams against the bytes they stand for: every token kind, distances 1..40
// that overlap the wide copies, group and buffer boundaries at every offset.
TEST(DecodePackedStream, MatchesTheTokensOfRandomPayloads) {
    struct Row {
        const char* Name;
        Model::RandomOptions Opt;
    };
    Row rows[] = {{"mixed", {}},         {"literals", {}},          {"short distances", {}},
                  {"far", {}},           {"noisy unused bits", {}}, {"no closing flag", {}},
                  {"wide distances", {}}};
    rows[1].Opt = {80, 10, 5, 5, 0};
    rows[2].Opt = {10, 0, 70, 20, 0};
    rows[3].Opt = {30, 5, 5, 5, 55};
    // These three rows keep the default options and switch on or off a single flag each.
    rows[4].Opt.NoisyUnusedBits = true;
    rows[5].Opt.DropClosingFlag = true;
    rows[6].Opt.SmallDistances = false;
    // The sizes sit on either side of 16384, the farthest distance used in Cases(). The last size
    // passes 2 MiB, so a block boundary falls inside the token stream.
    const std::size_t sizes[] = {1, 9, 64, 16383, 16385, 40000, 70001, 2 * MiB + 4099};
    // The seed grows with each of the 7 × 8 runs, so every run decodes a different payload that
    // still repeats from one test run to the next.
    std::uint64_t seed = 1;
    for (const Row& r : rows) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::string(r.Name) + ", " + std::to_string(size) + " bytes");
            const auto s = Model::RandomPayload(seed++, size, r.Opt);
            TMemoryStream source(s.Payload);
            TMemoryStream target;
            DecodePackedStream(source, target);
            // Asserting the size first keeps std::mismatch from reading past the end of a shorter
            // target.
            ASSERT_EQ(target.Size(), s.Output.size());
            const auto diff =
                std::mismatch(s.Output.begin(), s.Output.end(), target.Data().begin());
            EXPECT_TRUE(diff.first == s.Output.end())
                << "first difference at " << (diff.first - s.Output.begin());
        }
    }
}

// Whatever is done to a valid payload, the decoder accepts exactly what the model accepts and
// then produces the same bytes: a body cut short at every point near its end (where the fast
// path hands over to the careful one), and single bytes changed.
TEST(DecodePackedStream, AgreesWithTheModelOnDamagedPayloads) {
    // A body far longer than 400 bytes, so every cut below leaves a non-empty body.
    const auto s = Model::RandomPayload(99, 50000);
    // The body length, which is the part the cuts and mutations act on.
    const std::size_t packed = s.Payload.size() - Packed::HeaderSize;
    // Only EReadError counts as a rejection. Any other exception fails the test.
    auto check = [](const Bytes& payload) {
        const auto expected = Model::ReferenceDecode(payload);
        TMemoryStream source(payload);
        TMemoryStream target;
        bool accepted = true;
        try {
            DecodePackedStream(source, target);
        } catch (const EReadError&) {
            accepted = false;
        }
        ASSERT_EQ(accepted, expected.has_value());
        if (accepted) {
            ASSERT_TRUE(target.Data() == *expected);
        }
    };
    for (std::size_t cut = 1; cut <= 400 && cut <= packed; ++cut) {
        SCOPED_TRACE("body cut by " + std::to_string(cut));
        Bytes p(s.Payload.begin(), s.Payload.end() - std::ptrdiff_t(cut));
        // Writing the shortened body length into the header's packed-size field at offset 4 keeps
        // the header consistent with the source. The damage is then found while parsing the body,
        // not by running out of source.
        const std::uint32_t size = std::uint32_t(packed - cut);
        std::memcpy(p.data() + 4, &size, 4);
        check(p);
    }
    // Each mutation writes a random byte at a random position in the body, never in the header.
    // The new byte may equal the old one, which leaves the payload valid.
    Model::Random rnd(5);
    for (int i = 0; i < 2000; ++i) {
        Bytes p = s.Payload;
        p[rnd.Range(Packed::HeaderSize, p.size() - 1)] = std::uint8_t(rnd.Next());
        SCOPED_TRACE("mutation " + std::to_string(i));
        check(p);
    }
}

} // namespace
