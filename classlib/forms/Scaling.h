// The rule that turns a layout's lengths, written for a 96-DPI screen, into the pixels of a
// screen of another density. Portable.
#pragma once

#include <cstdint>

// The density every layout is written for: at it, a layout's lengths are pixels as they stand.
inline constexpr int DesignPixelsPerInch = 96;

// Length (a position, a size or a font height of a layout) in the pixels of a screen of
// PixelsPerInch, rounded to the nearest pixel, halves away from zero: each length on its own, so
// that a control's width is its layout width scaled, whatever its left edge rounded to.
constexpr int ScaleLength(int Length, int PixelsPerInch) {
    if (PixelsPerInch == DesignPixelsPerInch)
        return Length;
    const std::int64_t scaled = std::int64_t{Length} * PixelsPerInch;
    const std::int64_t half = DesignPixelsPerInch / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / DesignPixelsPerInch
                                        : -((-scaled + half) / DesignPixelsPerInch));
}

static_assert(ScaleLength(113, 144) == 170 && ScaleLength(-12, 144) == -18 &&
              ScaleLength(-3, 144) == -5 && ScaleLength(193, 192) == 386);
