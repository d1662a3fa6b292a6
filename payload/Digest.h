// The digest of a payload's decoded bytes (XXH3, 128 bits), computed as the bytes stream past,
// and its hex form. The digest catches damage (a bad download, a bad sector); it is no defence
// against tampering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

} // namespace Digest
