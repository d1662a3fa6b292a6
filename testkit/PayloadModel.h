// A model of the packed payload format for tests, the fuzzer and the benchmark:
// ReferenceDecode, a plain byte-at-a-time decoder, and RandomPayload, a generator of valid
// token streams of every kind together with the bytes they stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "payload/PackedStream.h"
#include "testkit/SplitMix64.h"

namespace Model {

// Decodes Payload (header and body) as the format reads, one byte at a time, checking every
// limit of a well-formed payload, into Out. False for anything the decoder must reject, short
// input included (Out then holds what came before the fault). Out keeps its capacity: a caller
// that decodes many payloads into one vector allocates only as they grow.
bool ReferenceDecode(const std::uint8_t* Payload, std::size_t Size, std::vector<std::uint8_t>& Out);

// The same, nullopt for a payload the decoder must reject.
inline std::optional<std::vector<std::uint8_t>>
ReferenceDecode(const std::vector<std::uint8_t>& Payload) {
    std::vector<std::uint8_t> out;
    if (!ReferenceDecode(Payload.data(), Payload.size(), out))
        return std::nullopt;
    return out;
}

// The model's draws, from the shared fixed-seed stream.
class Random : public TSplitMix64 {
public:
    using TSplitMix64::TSplitMix64;
    // Uniform enough in [Lo, Hi].
    std::size_t Range(std::size_t Lo, std::size_t Hi) {
        return Lo + std::size_t(Next() % (std::uint64_t(Hi) - Lo + 1));
    }
    bool Chance(unsigned Percent) { return Next() % 100 < Percent; }
};

// The 16-byte header in front of Body. PackedSize defaults to the body's length.
std::vector<std::uint8_t> WithHeader(const std::vector<std::uint8_t>& Body,
                                     std::uint32_t UnpackedSize,
                                     std::optional<std::uint32_t> PackedSize = {},
                                     std::uint32_t Reserved = 0,
                                     const std::uint8_t* Signature = Packed::Signature);

// Writes tokens, their flag bytes and the bytes they stand for. It encodes exactly what it is
// told: distances and lengths are the caller's to keep valid.
class TokenWriter {
public:
    TokenWriter& Literal(std::uint8_t B) {
        Token(false);
        FBody.push_back(B);
        FOutput.push_back(B);
        return *this;
    }
    // 9 to 40 bytes.
    TokenWriter& Run(const std::vector<std::uint8_t>& Bytes) {
        Token(true);
        FBody.push_back(std::uint8_t((Bytes.size() - 9) << 2 | 3));
        FBody.insert(FBody.end(), Bytes.begin(), Bytes.end());
        FOutput.insert(FOutput.end(), Bytes.begin(), Bytes.end());
        return *this;
    }
    // Distance 1 to 32, length 2 to 4.
    TokenWriter& Short(std::size_t Dist, std::size_t Len) {
        Token(true);
        FBody.push_back(std::uint8_t((Dist - 1) << 2 | (Len - 2)));
        return Copy(Dist, Len);
    }
    // Distance 1 to 1024, length 3 to 18.
    TokenWriter& Near(std::size_t Dist, std::size_t Len) {
        Token(true);
        FBody.push_back(std::uint8_t(0x80 | (Dist - 1) >> 4));
        FBody.push_back(std::uint8_t(((Dist - 1) & 15) << 4 | (Len - 3)));
        return Copy(Dist, Len);
    }
    // Distance 1 to 16384; Code is the length byte (FF 4096, FE 1024, FD 256, else Code + 3).
    TokenWriter& Far(std::size_t Dist, unsigned Code) {
        Token(true);
        FBody.push_back(std::uint8_t(0xC0 | (Dist - 1) >> 8));
        FBody.push_back(std::uint8_t((Dist - 1) & 0xFF));
        FBody.push_back(std::uint8_t(Code));
        return Copy(Dist, FarLength(Code));
    }
    // Ors Bits into the flag bits of the last group that no token uses.
    TokenWriter& UnusedFlagBits(std::uint8_t Bits) {
        if (FTokens < 8)
            FBody[FFlagAt] = std::uint8_t(FBody[FFlagAt] | (Bits & (0xFFu >> FTokens)));
        return *this;
    }
    // The body, with the closing flag byte after a last token that completes a group.
    std::vector<std::uint8_t> Body(bool ClosingFlag = true, std::uint8_t Closing = 0) const {
        std::vector<std::uint8_t> b = FBody;
        if (FTokens == 8 && ClosingFlag)
            b.push_back(Closing);
        return b;
    }
    std::vector<std::uint8_t> Payload(bool ClosingFlag = true) const {
        return WithHeader(Body(ClosingFlag), std::uint32_t(FOutput.size()));
    }
    const std::vector<std::uint8_t>& Output() const { return FOutput; }

    static std::size_t FarLength(unsigned Code) {
        return Code == 0xFF ? 4096 : Code == 0xFE ? 1024 : Code == 0xFD ? 256 : Code + 3;
    }

private:
    void Token(bool Control) {
        if (FTokens == 8) {
            FFlagAt = FBody.size();
            FBody.push_back(0);
            FTokens = 0;
        }
        if (Control)
            FBody[FFlagAt] = std::uint8_t(FBody[FFlagAt] | 0x80u >> FTokens);
        ++FTokens;
    }
    TokenWriter& Copy(std::size_t Dist, std::size_t Len) {
        for (std::size_t i = 0; i < Len; ++i)
            FOutput.push_back(FOutput[FOutput.size() - Dist]);
        return *this;
    }

    std::vector<std::uint8_t> FBody;
    std::vector<std::uint8_t> FOutput;
    std::size_t FFlagAt = 0;
    unsigned FTokens = 8;
};

struct RandomOptions {
    // Per cent of tokens that are single literals, literal runs, short, near and far matches.
    unsigned Literal = 40, Run = 5, Short = 25, Near = 20, Far = 10;
    // Prefer distances 1..40, where the wide copies (up to 32 bytes) overlap their own output.
    bool SmallDistances = true;
    // Fill the flag bits no token uses, and the closing flag byte, with noise instead of 0.
    bool NoisyUnusedBits = false;
    // Leave out the closing flag byte after a last token that completes a group.
    bool DropClosingFlag = false;
};

struct Sample {
    std::vector<std::uint8_t> Payload;
    std::vector<std::uint8_t> Output;
};

// A valid payload of random tokens of every kind decoding to exactly Size bytes.
Sample RandomPayload(std::uint64_t Seed, std::size_t Size, const RandomOptions& Opt = {});

} // namespace Model
