/*
 * ReferenceDecode checks the 16-byte header, then walks the body in groups of up to eight tokens,
 * each group led by a flag byte read from its top bit down. A clear bit is one literal byte; a set
 * bit is a literal run or a back-reference copy of one, two or three code bytes. WithHeader builds
 * the header in front of a body. RandomPayload drives TokenWriter with the percentages in
 * RandomOptions and pairs the finished payload with the bytes the writer recorded, so a decoder's
 * output can be compared with both.
 */
#include "testkit/PayloadModel.h"

#include <algorithm>
#include <cstring>

namespace Model {

bool ReferenceDecode(const std::uint8_t* Payload, std::size_t Size,
                     std::vector<std::uint8_t>& Out) {
    if (Size < Packed::HeaderSize)
        return false;
    // Reads the little-endian 32-bit field at offset At.
    auto field = [&](std::size_t At) {
        return std::uint32_t(Payload[At]) | std::uint32_t(Payload[At + 1]) << 8 |
               std::uint32_t(Payload[At + 2]) << 16 | std::uint32_t(Payload[At + 3]) << 24;
    };
    const std::uint32_t packed = field(4), unpacked = field(8);
    // Rejects a wrong signature, a nonzero reserved field, either size with the top bit set, or a
    // packed size larger than what follows the header; bytes after the packed body are allowed.
    if (std::memcmp(Payload, Packed::Signature, 4) != 0 || field(12) != 0 ||
        packed >= 0x80000000u || unpacked >= 0x80000000u || Size - Packed::HeaderSize < packed)
        return false;
    const std::uint8_t* body = Payload + Packed::HeaderSize;
    std::size_t pos = 0;
    bool truncated = false;
    // A fetch past the body reads 0; that is fine for a flag byte never used, fatal for a token.
    auto next = [&]() -> unsigned {
        // pos advances even past the body, so a later pos > packed shows that a flag byte was
        // fetched from beyond it.
        if (pos++ < packed)
            return body[pos - 1];
        truncated = true;
        return 0;
    };
    // clear keeps Out's capacity for the next payload.
    Out.clear();
    // Room for Len more bytes at the end of Out, each then written in turn: no vector call per
    // byte.
    auto extend = [&](std::size_t Len) {
        // Resizing may move Out's data, so any pointer into Out must be taken after this call.
        Out.resize(Out.size() + Len);
        return Out.data() + Out.size() - Len;
    };
    // The first flag byte is fetched before any token. For packed 0 and unpacked 0, the loop never
    // runs and the function ends with pos 1 and tokens 0, so an empty body decoding to nothing is
    // accepted.
    unsigned flags = pos < packed ? body[pos] : 0;
    ++pos;
    unsigned tokens = 0;
    while (Out.size() < unpacked) {
        // A token is still needed but its group's flag byte lay past the body.
        if (pos > packed)
            return false;
        const bool control = flags & 0x80;
        flags <<= 1;
        if (!control) {
            Out.push_back(std::uint8_t(next()));
        } else {
            const unsigned b1 = next();
            // A run: b1 is 0x03 to 0x7F in steps of 4, giving 9 to 40 raw bytes; for example, 0x0B
            // gives 2 + 9 = 11.
            if (b1 < 0x80 && (b1 & 3) == 3) {
                const unsigned len = (b1 >> 2) + 9;
                std::uint8_t* const to = extend(len);
                for (unsigned i = 0; i < len; ++i)
                    to[i] = std::uint8_t(next());
            } else {
                std::size_t dist, len;
                if (b1 < 0x80) {
                    // Short copy: distance 1 to 32, length 2 to 4; for example, b1 0x05 gives
                    // distance 2 and length 3.
                    dist = (b1 >> 2) + 1;
                    len = (b1 & 3) + 2;
                } else if (b1 < 0xC0) {
                    const unsigned b2 = next();
                    // Near copy: distance 1 to 1024, length 3 to 18; for example, 81 25 gives
                    // distance 16 + 2 + 1 = 19 and length 8.
                    dist = ((b1 & 0x3F) << 4) + (b2 >> 4) + 1;
                    len = (b2 & 0x0F) + 3;
                } else {
                    const unsigned b2 = next(), b3 = next();
                    // Far copy: distance 1 to 16384. Length codes FF, FE and FD stand for 4096,
                    // 1024 and 256, and any other code c for c + 3.
                    dist = ((b1 & 0x3F) << 8) + b2 + 1;
                    len = b3 == 0xFF ? 4096 : b3 == 0xFE ? 1024 : b3 == 0xFD ? 256 : b3 + 3;
                }
                // The +1 rules out distance 0; a copy may reach back only to the first output
                // byte.
                if (dist > Out.size())
                    return false;
                std::uint8_t* const to = extend(len);
                // The copy runs forward one byte at a time, so an overlapping copy repeats its own
                // output: after 'a', distance 1 and length 4 give "aaaa".
                const std::uint8_t* const from = to - dist;
                for (std::size_t i = 0; i < len; ++i)
                    to[i] = from[i];
            }
        }
        // A token may not use a byte past the body, nor end beyond unpacked: the last token must
        // end exactly there.
        if (truncated || Out.size() > unpacked)
            return false;
        // After the eighth token, the next flag byte is fetched at once, even when no token
        // follows; hence the closing check accepts pos == packed + 1.
        if (++tokens == 8) {
            tokens = 0;
            flags = pos < packed ? body[pos] : 0;
            ++pos;
        }
    }
    // Nothing may follow the last token but the flag byte fetched after a completed group.
    return pos == packed || (tokens == 0 && pos == packed + 1);
}

std::vector<std::uint8_t> WithHeader(const std::vector<std::uint8_t>& Body,
                                     std::uint32_t UnpackedSize,
                                     std::optional<std::uint32_t> PackedSize,
                                     std::uint32_t Reserved, const std::uint8_t* Signature) {
    std::vector<std::uint8_t> p(Signature, Signature + 4);
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p.push_back(std::uint8_t(v >> (8 * i)));
    };
    // An explicit PackedSize lets a test declare a size that differs from the body's length.
    put32(PackedSize.value_or(std::uint32_t(Body.size())));
    put32(UnpackedSize);
    put32(Reserved);
    p.insert(p.end(), Body.begin(), Body.end());
    return p;
}

Sample RandomPayload(std::uint64_t Seed, std::size_t Size, const RandomOptions& Opt) {
    Random rnd(Seed);
    TokenWriter w;
    // Max is clamped to the output so far, so no copy reaches before its start. With
    // SmallDistances, half the draws fall in 1 to 40.
    auto distance = [&](std::size_t Max) {
        Max = std::min(Max, w.Output().size());
        if (Opt.SmallDistances && rnd.Chance(50))
            return rnd.Range(1, std::min<std::size_t>(Max, 40));
        return rnd.Range(1, Max);
    };
    while (w.Output().size() < Size) {
        const std::size_t left = Size - w.Output().size();
        // pick is walked through the shares in turn: with the defaults, 0 to 39 is a literal, 40
        // to 44 a run, 45 to 69 short, 70 to 89 near, and the rest far.
        unsigned pick = unsigned(rnd.Range(0, 99));
        // A first token can only be a literal, as nothing exists yet to copy.
        if (w.Output().empty() || pick < Opt.Literal) {
            w.Literal(std::uint8_t(rnd.Next()));
        } else if ((pick -= Opt.Literal) < Opt.Run) {
            std::vector<std::uint8_t> bytes(std::min(rnd.Range(9, 40), left));
            for (auto& b : bytes)
                b = std::uint8_t(rnd.Next());
            // With fewer than 9 bytes left, a run cannot be written, so the first byte goes out as
            // one literal instead.
            if (bytes.size() >= 9)
                w.Run(bytes);
            else
                w.Literal(bytes[0]);
        } else if ((pick -= Opt.Run) < Opt.Short) {
            // Each fallback to a literal keeps the output from passing Size, so it ends exactly at
            // Size.
            if (left >= 2)
                w.Short(distance(32), rnd.Range(2, std::min<std::size_t>(4, left)));
            else
                w.Literal(std::uint8_t(rnd.Next()));
        } else if ((pick -= Opt.Short) < Opt.Near) {
            if (left >= 3)
                w.Near(distance(1024), rnd.Range(3, std::min<std::size_t>(18, left)));
            else
                w.Literal(std::uint8_t(rnd.Next()));
        } else {
            const unsigned code = unsigned(rnd.Range(0, 255));
            // Far lengths of 3 to 258, 256, 1024 or 4096 are used only when they fit in what is
            // left.
            if (TokenWriter::FarLength(code) <= left)
                w.Far(distance(16384), code);
            else
                w.Literal(std::uint8_t(rnd.Next()));
        }
    }
    if (Opt.NoisyUnusedBits)
        w.UnusedFlagBits(std::uint8_t(rnd.Next()));
    // The closing flag byte is added only after a complete final group, and holds 0xA5 when the
    // unused bits carry noise.
    const auto body = w.Body(!Opt.DropClosingFlag, Opt.NoisyUnusedBits ? 0xA5 : 0);
    return {WithHeader(body, std::uint32_t(Size)), w.Output()};
}

} // namespace Model
