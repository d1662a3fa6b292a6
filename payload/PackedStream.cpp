#include "payload/PackedStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "payload/LittleEndian.h"

#ifdef PACKED_KEEP_WINDOW
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace Packed;

// The decode's working storage. Module-level by design: one decode at a time.
std::uint8_t* InputBuffer = nullptr;
std::uint8_t* Window = nullptr;

std::uint8_t* Allocate(std::size_t Size) {
    auto* p = new (std::nothrow) std::uint8_t[Size];
    if (!p)
        throw EOutOfMemory();
    return p;
}

[[noreturn]] void Malformed() {
    throw EReadError(Messages::SInvalidPackedData);
}

// The fast path reads tokens with whole-word loads.
static_assert(std::endian::native == std::endian::little);

constexpr std::size_t MinMatchLength = 2;
constexpr std::size_t MinRunLength = 9;
constexpr std::size_t MaxRunLength = 40;
// The most one group (eight tokens after its flag byte) reads, the next flag byte included,
// and the most it produces.
constexpr std::size_t MaxGroupInput = 8 * (1 + MaxRunLength) + 1;
constexpr std::size_t MaxGroupOutput = 8 * MaxTokenLength;
// Every match in the fast path copies this many bytes, whatever its length (see FastMatch).
constexpr std::size_t MatchCopy = 2 * 16;
// How far past a token's end the fast path may write. It copies single literals as 8 bytes, a
// literal run as MaxRunLength bytes and a match as MatchCopy bytes; a longer match goes on in
// words and blocks that end less than 16 bytes past it.
constexpr std::size_t WildCopy = 32;
static_assert(8 - 1 <= WildCopy && MaxRunLength - MinRunLength <= WildCopy &&
              MatchCopy - MinMatchLength <= WildCopy && 16 - 1 <= WildCopy);

// Flushing after each group (not each token) leaves the write position below
// FlushThreshold at every group start. The fast path's rule is then: a group that starts with
// MaxGroupInput bytes of body left, MaxGroupOutput bytes of output to go and MaxDistance bytes
// produced cannot break a limit, and can always wildcopy WildCopy bytes past any token.
static_assert(FlushThreshold + MaxGroupOutput + WildCopy <= WindowSize);
static_assert(MaxGroupOutput <= BlockSize, "one flush per group restores the rule");
// Every load of the fast path lies in a group's flag byte and the MaxGroupInput bytes after it,
// but for the word that holds the next token, loaded before that token's place is known: it
// reaches up to 3 bytes further. With the flag byte at least MaxGroupInput + 1 bytes before the
// end, no load reaches past iend + 2. Neither does the careful path, which reads a token's word
// from its first byte.
static_assert(InputSlack >= 3);

#ifndef PACKED_KEEP_WINDOW
std::uint8_t* TakeWindow(const Header&) {
    return Allocate(WindowSize);
}
void ReturnWindow(std::uint8_t* p) {
    delete[] p;
}
#else
// Fuzz builds only (FUZZ): one window for the whole run. Mapping, poisoning and unmapping a
// fresh 3 MiB block under AddressSanitizer took most of each of a fuzzer's millions of decodes.
// Stray accesses stay as visible as past the end of a block of the payload's own: each decode
// finds open only the part of the window that its payload can reach, and the rest poisoned.
// What one decode had open stays so until the next take (nothing holds the window between
// decodes), which then changes the poisoning only by the difference of the two reaches.
//
// What a payload can reach: every token that produces takes all its bytes from the body and
// makes at most MaxTokenLength bytes of no fewer than 3, and the fast path writes WildCopy past
// the output at most.
std::size_t WindowReach(const Header& h) {
    const std::uint64_t producible = (std::uint64_t(h.PackedSize) / 3 + 1) * MaxTokenLength;
    const std::uint64_t reach = std::min<std::uint64_t>(h.UnpackedSize, producible) + WildCopy;
    return std::size_t(std::min<std::uint64_t>(reach, WindowSize));
}
std::uint8_t* KeptWindow = nullptr;
std::size_t KeptOpen = 0;
std::uint8_t* TakeWindow(const Header& h) {
    if (!KeptWindow) {
        KeptWindow = Allocate(WindowSize);
        ASAN_POISON_MEMORY_REGION(KeptWindow, WindowSize);
    }
    // Both calls are exact at the far end of what is open, which may end inside an 8-byte
    // granule; the unpoisoning starts on one.
    const std::size_t reach = WindowReach(h);
    if (reach > KeptOpen) {
        const std::size_t from = KeptOpen & ~std::size_t(7);
        ASAN_UNPOISON_MEMORY_REGION(KeptWindow + from, reach - from);
    } else {
        ASAN_POISON_MEMORY_REGION(KeptWindow + reach, KeptOpen - reach);
    }
    KeptOpen = reach;
    return KeptWindow;
}
void ReturnWindow(std::uint8_t*) {}
#endif

struct BufferRelease {
    BufferRelease() = default;
    BufferRelease(const BufferRelease&) = delete;
    BufferRelease& operator=(const BufferRelease&) = delete;
    ~BufferRelease() {
        delete[] InputBuffer;
        InputBuffer = nullptr;
        ReturnWindow(Window);
        Window = nullptr;
    }
};

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void Store64(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, 8);
}
std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Whole loads before stores: a match's source may overlap what it writes.
void Copy8(std::uint8_t* to, const std::uint8_t* from) {
    Store64(to, Load64(from));
}
void Copy16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t block[16];
    std::memcpy(block, from, 16);
    std::memcpy(to, block, 16);
}

// Every table the decoder reads, in one object so that one base register reaches them all.
struct DecodeTables {
    // A flag byte's bits in reverse, so that the first token's bit is bit 0.
    std::uint32_t Reversed[256];
    // How many of its tokens, from the first on, are single literals.
    std::uint32_t Leading[256];

    // Per first byte of a control token, in 32-bit entries so that each is one operand. For a
    // match: Size its bytes and SizeShift 8 bits for each past the first; distance = DistBase +
    // (B2 >> DistShift); length = LenBase + ((the token's bytes >> LenShift) & LenMask), where a
    // far match's B3 of 0xFE or 0xFF comes out as 257 or 258 and stands for 1024 or 4096. Size
    // is 0 for a literal run.
    std::uint32_t Size[256];
    std::uint32_t SizeShift[256];
    std::uint32_t DistBase[256];
    std::uint32_t DistShift[256];
    std::uint32_t LenBase[256];
    std::uint32_t LenShift[256];
    std::uint32_t LenMask[256];

    // Indexed by min(d, MatchCopy) for a match at distance d (see FastMatch): where its second
    // copy is loaded from, counted from d bytes back, and how many of its bytes the copies get
    // right.
    std::uint32_t Second[MatchCopy + 1];
    std::uint32_t Covered[MatchCopy + 1];

    // Indexed by a distance d below 8, for a match copied in 8-byte words. The first word is
    // loaded from d bytes back, where only its low d bytes are output already: Mask keeps them
    // and Mul repeats them across the word. Each further word is stored Stride on (the largest
    // multiple of d not above 8, so that it starts at the pattern's first byte) and loaded from
    // the word before it.
    std::uint64_t Mask[8];
    std::uint64_t Mul[8];
    std::uint32_t Stride[8];
};
constexpr DecodeTables Tables = [] {
    DecodeTables t{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned bit = 0; bit < 8; ++bit)
            t.Reversed[b] |= ((b >> bit) & 1u) << (7 - bit);
        while (t.Leading[b] < 8 && !(b & (0x80u >> t.Leading[b])))
            ++t.Leading[b];
        if (b < 0x80 && (b & 3) == 3) {
            // a literal run: Size 0
        } else if (b < 0x80) { // short: all in B1
            t.Size[b] = 1;
            t.SizeShift[b] = 0;
            t.DistBase[b] = (b >> 2) + 1;
            t.DistShift[b] = 8;
            t.LenBase[b] = (b & 3) + 2;
        } else if (b < 0xC0) { // near
            t.Size[b] = 2;
            t.SizeShift[b] = 8;
            t.DistBase[b] = ((b & 0x3F) << 4) + 1;
            t.DistShift[b] = 4;
            t.LenBase[b] = 3;
            t.LenShift[b] = 8;
            t.LenMask[b] = 0x0F;
        } else { // far
            t.Size[b] = 3;
            t.SizeShift[b] = 16;
            t.DistBase[b] = ((b & 0x3F) << 8) + 1;
            t.LenBase[b] = 3;
            t.LenShift[b] = 16;
            t.LenMask[b] = 0xFF;
        }
    }
    for (unsigned d = 1; d <= MatchCopy; ++d) {
        t.Second[d] = d < 32 ? d : 16;
        t.Covered[d] = d < 16 ? d : d < 32 ? 16 : 32;
    }
    for (unsigned d = 1; d < 8; ++d) {
        t.Mask[d] = (std::uint64_t(1) << (8 * d)) - 1;
        t.Stride[d] = 8 - 8 % d;
        for (unsigned at = 0; at < 8; at += d)
            t.Mul[d] |= std::uint64_t(1) << (8 * at);
    }
    return t;
}();
// A match's distance, and its length as the tables sum it, from its first byte and the token's
// bytes (B1 lowest).
std::size_t MatchDistance(unsigned B1, std::uint32_t Token) {
    return Tables.DistBase[B1] + (((Token >> 8) & 0xFF) >> Tables.DistShift[B1]);
}
std::size_t MatchLengthSum(unsigned B1, std::uint32_t Token) {
    return Tables.LenBase[B1] + ((Token >> Tables.LenShift[B1]) & Tables.LenMask[B1]);
}
// The far lengths that the table's sum cannot give.
constexpr std::size_t LongestFarSum = 0xFD + 3;
std::size_t FarLength(std::size_t Sum) {
    return Sum <= LongestFarSum ? Sum : Sum == LongestFarSum + 1 ? 1024 : 4096;
}

// The flags of one group, first token in bit 0, under a sentinel bit above the eighth: counting
// trailing zeros gives the run of single literals at once, never more than the group has left,
// and once only the sentinel is left all eight tokens have been taken.
constexpr std::uint32_t FlagsDone = 1;
std::uint32_t GroupFlags(std::uint8_t Flag) {
    return Tables.Reversed[Flag] | 0x100u;
}
// For flags that hold the sentinel, never 0: a bare bit scan, where std::countr_zero would add
// a test for 0 (three instructions more per token on i686, which has no tzcnt).
std::size_t TrailingZeros(std::uint32_t Flags) {
    return std::size_t(__builtin_ctz(Flags));
}

// The rest of a match longer than the fast path's copies got right: a pattern of fewer than 8
// bytes repeated, or simply a long one. Copies the whole match again, each word or block from
// bytes that are output already, and returns its length; writes less than 16 bytes past it.
[[gnu::noinline]] std::size_t LongMatch(std::uint8_t* op, std::size_t dist, std::size_t len) {
    len = FarLength(len);
    const std::uint8_t* const from = op - dist;
    if (dist < 8) {
        const std::size_t stride = Tables.Stride[dist];
        Store64(op, (Load64(from) & Tables.Mask[dist]) * Tables.Mul[dist]);
        for (std::size_t i = stride; i < len; i += stride)
            Store64(op + i, Load64(op + i - stride));
    } else if (dist < 16) {
        for (std::size_t i = 0; i < len; i += 8)
            Copy8(op + i, from + i);
    } else {
        for (std::size_t i = 0; i < len; i += 16)
            Copy16(op + i, from + i);
    }
    return len;
}

// Copies a match with byte-by-byte semantics, writing up to WildCopy bytes past its end, and
// returns its length. Needs dist bytes of history.
//
// Its first MatchCopy bytes go in two 16-byte copies whatever its length, so that no branch
// depends on the length of a common match. The first is loaded from dist bytes back. The second
// is loaded 16 bytes further on only when all it reads is output already (dist >= 32); otherwise
// it copies the first copy's bytes, just stored, so that its load waits on no store but that
// one, and what it writes lies past the match or is written again. What the copies get right
// (Covered) ends all but a few matches; those few go on out of line.
inline std::size_t FastMatch(std::uint8_t* op, std::size_t dist, std::size_t len) {
    const std::size_t k = std::min(dist, MatchCopy);
    const std::uint8_t* const from = op - dist;
    Copy16(op, from);
    Copy16(op + 16, from + Tables.Second[k]);
    if (len > Tables.Covered[k]) [[unlikely]]
        return LongMatch(op, dist, len);
    return len;
}

struct Cursor {
    const std::uint8_t* ip;
    std::uint8_t* op;
    std::size_t produced;
};

// Decodes whole groups while the fast rule holds at each group's start: its flag byte at most
// at FlagLimit, op at most at OpLimit (and MaxDistance bytes produced, which the caller has
// seen). Flag is the fetched flag byte of the group to come, c.ip the byte after it; so again
// on return.
void DecodeFast(std::uint8_t& Flag, Cursor& c, const std::uint8_t* FlagLimit,
                const std::uint8_t* OpLimit) {
    const std::uint8_t* ip = c.ip - 1;
    std::uint8_t* op = c.op;
    std::uint8_t* const op0 = c.op;
    // The byte at ip: the group's flag byte here, the next control token in the group below.
    unsigned b1 = Flag;
    while (ip <= FlagLimit && op <= OpLimit) {
        std::uint32_t f = GroupFlags(std::uint8_t(b1));
        // The single literals before the first control token, at once. Read from a table
        // rather than counted in f: it is on the way from the flag byte to the first token.
        std::size_t n = Tables.Leading[b1];
        ++ip;
        Copy8(op, ip);
        ip += n;
        op += n;
        f >>= n;
        b1 = *ip;
        if (f == FlagsDone)
            continue;
        for (;;) {
            // The single literals after this token.
            f >>= 1;
            n = TrailingZeros(f);
            if (Tables.Size[b1] == 0) [[unlikely]] { // a literal run
                const std::size_t len = (b1 >> 2) + MinRunLength;
                std::memcpy(op, ip + 1, MaxRunLength);
                ip += 1 + len;
                op += len;
                Copy8(op, ip);
                ip += n;
                op += n;
                f >>= n;
                b1 = *ip;
                if (f == FlagsDone)
                    break;
                continue;
            }
            // The next control token (or flag byte) starts n bytes after this one ends, so its
            // first byte is loaded before this one's size is known, which then only picks a
            // shift: the serial chain from token to token runs through no load but the table's.
            const std::uint32_t next = Load32(ip + 1 + n);
            const std::uint32_t t = Load32(ip);
            const std::size_t len = FastMatch(op, MatchDistance(b1, t), MatchLengthSum(b1, t));
            op += len;
            const std::size_t size = Tables.Size[b1];
            Copy8(op, ip + size);
            ip += size + n;
            op += n;
            f >>= n;
            b1 = (next >> Tables.SizeShift[b1]) & 0xFF;
            if (f == FlagsDone)
                break;
        }
    }
    c = {ip + 1, op, c.produced + std::size_t(op - op0)};
    Flag = std::uint8_t(b1);
}

// Ascending, one byte at a time: an overlapping match repeats its own output. Out of line, so
// that the fuzz build can leave this loop's per-byte sanitizer checks out of its coverage
// (fuzz/coverage-ignorelist.txt); the careful path decodes only the ends of a payload.
[[gnu::noinline]] void CopyMatchBytes(std::uint8_t* op, std::size_t dist, std::size_t len) {
    const std::uint8_t* const match = op - dist;
    for (std::size_t i = 0; i < len; ++i)
        op[i] = match[i];
}

// Decodes the tokens of one group whose flag byte has been fetched, checking every limit.
// Returns true when the output was complete before the eighth token; otherwise the eight
// tokens are done and the next flag byte is still to be fetched.
bool DecodeGroupCareful(std::uint8_t Flag, Cursor& c, const std::uint8_t* iend,
                        std::size_t outSize) {
    const std::uint8_t* ip = c.ip;
    std::uint8_t* op = c.op;
    std::size_t left = outSize - c.produced;
    std::uint32_t f = GroupFlags(Flag);
    for (unsigned token = 0; token < 8; ++token, f >>= 1) {
        if (left == 0) {
            c = {ip, op, outSize};
            return true;
        }
        if (ip >= iend)
            Malformed();
        const unsigned b1 = *ip;
        std::size_t len = 1;
        const std::size_t size = Tables.Size[b1];
        if (!(f & 1)) {
            *op = *ip++;
        } else if (size == 0) { // a literal run
            len = (b1 >> 2) + MinRunLength;
            if (len >= std::size_t(iend - ip) || len > left)
                Malformed();
            std::memcpy(op, ip + 1, len);
            ip += 1 + len;
        } else {
            if (size > std::size_t(iend - ip))
                Malformed();
            const std::uint32_t t = Load32(ip); // past iend it reads the spare bytes
            const std::size_t dist = MatchDistance(b1, t);
            len = FarLength(MatchLengthSum(b1, t));
            if (dist > outSize - left || len > left)
                Malformed();
            CopyMatchBytes(op, dist, len);
            ip += size;
        }
        op += len;
        left -= len;
    }
    c = {ip, op, outSize - left};
    return false;
}

} // namespace

Packed::Header Packed::ParseHeader(const std::uint8_t (&Bytes)[HeaderSize]) {
    Header h{};
    std::memcpy(h.Signature, Bytes, 4);
    h.PackedSize = LoadLE32(Bytes + 4);
    h.UnpackedSize = LoadLE32(Bytes + 8);
    h.Reserved = LoadLE32(Bytes + 12);
    if (std::memcmp(h.Signature, Signature, 4) != 0 || h.Reserved != 0 || h.PackedSize > MaxSize ||
        h.UnpackedSize > MaxSize)
        Malformed();
    return h;
}

void DecodePackedStream(TStream& Source, TStream& Target) {
    std::uint8_t headerBytes[HeaderSize];
    Source.ReadBuffer(headerBytes, HeaderSize);
    const Header h = ParseHeader(headerBytes);

    BufferRelease release;
    InputBuffer = Allocate(std::size_t(h.PackedSize) + InputSlack);
    Window = TakeWindow(h);
    std::memset(InputBuffer + h.PackedSize, 0, InputSlack);
    Source.ReadBuffer(InputBuffer, h.PackedSize);

    const std::uint8_t* const iend = InputBuffer + h.PackedSize;
    const std::size_t outSize = h.UnpackedSize;
    Cursor c{InputBuffer, Window, 0};
    // Fetched whatever UnpackedSize is; with an empty body it lands in the spare bytes.
    std::uint8_t flag = *c.ip++;
    // The last place for the flag byte of a group the fast path may take.
    const std::uint8_t* const flagLimit =
        h.PackedSize > MaxGroupInput ? iend - MaxGroupInput - 1 : nullptr;
    bool midGroup = false;
    while (c.produced < outSize) {
        // Lengths, not pointers: ip may stand one past iend after a fetch into the spare bytes.
        const std::size_t toGo = outSize - c.produced;
        if (flagLimit && c.ip - 1 <= flagLimit && toGo >= MaxGroupOutput &&
            c.produced >= MaxDistance && std::size_t(c.op - Window) < FlushThreshold) {
            const std::size_t room =
                std::min(FlushThreshold - 1 - std::size_t(c.op - Window), toGo - MaxGroupOutput);
            DecodeFast(flag, c, flagLimit, c.op + room);
        } else {
            midGroup = DecodeGroupCareful(flag, c, iend, outSize);
            if (!midGroup)
                flag = *c.ip++; // at most iend: the spare bytes take a fetch past the body
        }
        if (std::size_t(c.op - Window) >= FlushThreshold) {
            Target.WriteBuffer(Window, BlockSize);
            const std::size_t kept = std::size_t(c.op - Window) - BlockSize;
            std::memmove(Window, Window + BlockSize, kept);
            c.op = Window + kept;
        }
        if (midGroup)
            break;
    }
    // After the last token only the flag byte fetched behind it, if any, may remain.
    if (!(c.ip == iend || (!midGroup && c.ip == iend + 1)))
        Malformed();
    Target.WriteBuffer(Window, std::size_t(c.op - Window));
}
