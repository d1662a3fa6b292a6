// Deterministic content shaped like game data files, for when no stand-in generator is built:
// Shift-JIS script text, fixed-size records, small-integer tables, palette images, noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Content {

// Size bytes, the same for the same Seed on every platform.
std::vector<std::uint8_t> Mixed(std::size_t Size, std::uint64_t Seed = 1);

} // namespace Content
