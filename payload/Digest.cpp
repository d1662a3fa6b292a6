/*
 * Computes the 128-bit XXH3 digest of bytes, either streamed through a TDigester whose XXH3 state
 * is built in place in its FState array, or in one call by Of, and converts digests to and from
 * hex. Both paths return xxHash's canonical big-endian byte order, so a digest compares and prints
 * the same on any host.
 */
#include "payload/Digest.h"

#include <cstring>
#include <new>

// xxHash from the system's package, compiled into this file alone.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Digest {

namespace {

// Stops the build if the packaged XXH3 state needs more than FState's bytes or its 64-byte
// alignment.
static_assert(sizeof(XXH3_state_t) <= TDigester::StateSize && alignof(XXH3_state_t) <= 64,
              "the in-place state must hold XXH3's");

XXH3_state_t* State(unsigned char* Storage) {
    // std::launder yields a usable pointer to the state the constructor placed in FState.
    return std::launder(reinterpret_cast<XXH3_state_t*>(Storage));
}
const XXH3_state_t* State(const unsigned char* Storage) {
    return std::launder(reinterpret_cast<const XXH3_state_t*>(Storage));
}

TValue Canonical(XXH128_hash_t Hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, Hash);
    TValue value;
    std::memcpy(value.data(), canonical.digest, Size);
    return value;
}

} // namespace

TDigester::TDigester() {
    XXH3_state_t* state = new (FState) XXH3_state_t;
    XXH3_128bits_reset(state);
}

void TDigester::Update(const void* Data, std::size_t Count) {
    // A zero count skips the call, so Data is not passed to xxHash then.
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
    // Each byte becomes two digits, high nibble first: 0x3A gives "3a".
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
        parsed[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    // Value is assigned only once all 32 digits parse, so on false it is left as it was.
    Value = parsed;
    return true;
}

} // namespace Digest
