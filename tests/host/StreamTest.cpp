// The memory streams' bounds, natively and under the sanitizers: what the Wine suite cannot reach
// (positions near the top of the address space).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "classlib/core/Exceptions.h"
#include "classlib/streams/Streams.h"

namespace {

// Each position plus 100 overflows size_t. For example, max - 99 + 100 wraps to 0. Write must
// return 0, WriteBuffer must throw, and the data must stay as it was.
TEST(TMemoryStream, AWriteWhoseEndWouldWrapTakesNothing) {
    const std::uint8_t bytes[100] = {1, 2, 3};
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    for (const std::size_t position : {max, max - 10, max - 99}) {
        TMemoryStream stream(std::vector<std::uint8_t>(16, 7));
        stream.SetPosition(position);
        EXPECT_EQ(stream.Write(bytes, sizeof bytes), 0u) << position;
        EXPECT_THROW(stream.WriteBuffer(bytes, sizeof bytes), EWriteError) << position;
        EXPECT_EQ(stream.Data(), std::vector<std::uint8_t>(16, 7)) << position;
    }
}

// A write at 2 overwrites 3 and 4 and appends one byte. A write at 7, past the size of 5,
// zero-fills bytes 5 and 6 and leaves the position at 8.
TEST(TMemoryStream, WritesOverwriteThenAppendAndFillAGapWithZeros) {
    TMemoryStream stream(std::vector<std::uint8_t>{1, 2, 3, 4});
    stream.SetPosition(2);
    const std::uint8_t ab[] = {0xA, 0xB, 0xC};
    EXPECT_EQ(stream.Write(ab, 3), 3u);
    EXPECT_EQ(stream.Data(), (std::vector<std::uint8_t>{1, 2, 0xA, 0xB, 0xC}));
    stream.SetPosition(7);
    EXPECT_EQ(stream.Write(ab, 1), 1u);
    EXPECT_EQ(stream.Data(), (std::vector<std::uint8_t>{1, 2, 0xA, 0xB, 0xC, 0, 0, 0xA}));
    EXPECT_EQ(stream.Position(), 8u);
}

} // namespace
