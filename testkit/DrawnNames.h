// Names the tests can predict: a backend that hands out 1, 2, 3 and so on as its random bytes
// (big-endian), and the hex digits the update then spells the n-th name with.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace drawnnames {

inline void Fill(std::span<std::uint8_t> Out, std::uint64_t Value) {
    for (std::size_t i = Out.size(); i-- > 0; Value >>= 8)
        Out[i] = static_cast<std::uint8_t>(Value);
}

// The n-th name drawn, as "<target>.<these 16 digits>.new" spells it.
inline std::wstring Drawn(std::uint64_t N) {
    std::wstring hex(16, L'0');
    for (std::size_t i = 16; i-- > 0; N >>= 4)
        hex[i] = L"0123456789abcdef"[N & 0xF];
    return hex;
}

} // namespace drawnnames
