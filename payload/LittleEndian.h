// LoadLE32: a little-endian 32-bit field of the payload and digest formats, read a byte at a
// time so that it needs neither alignment nor a little-endian host.
#pragma once

#include <cstdint>

inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
