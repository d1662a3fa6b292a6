// What the update measurements time with: a millisecond clock and the median of rounds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace timing {

inline double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

inline double Median(std::vector<double> Rounds) {
    std::sort(Rounds.begin(), Rounds.end());
    return Rounds[Rounds.size() / 2];
}

} // namespace timing
