/*
 * ReadBuffer and WriteBuffer turn a short Read or Write into an exception. The two memory streams
 * read from a cursor into borrowed memory or into an owned vector, and TMemoryStream's Write grows
 * that vector.
 */
#include "classlib/streams/Streams.h"

#include <algorithm>
#include <cstring>

#include "classlib/core/Exceptions.h"

void TStream::ReadBuffer(void* Buffer, std::size_t Count) {
    // A zero count skips the virtual call, so Buffer may be null then.
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, std::size_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError();
}

void TCustomMemoryStream::SetPointer(const void* Memory, std::size_t Size) {
    FMemory = static_cast<const std::uint8_t*>(Memory);
    FSize = Size;
    // A new view always starts reading at its first byte.
    FPosition = 0;
}

std::size_t TCustomMemoryStream::Read(void* Buffer, std::size_t Count) {
    // SetPosition may move FPosition past the end; this test keeps FSize - FPosition from wrapping
    // around.
    if (FPosition >= FSize)
        return 0;
    const std::size_t n = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FMemory + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TCustomMemoryStream::Write(const void*, std::size_t) {
    return 0;
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) {
    if (FPosition >= FData.size())
        return 0;
    const std::size_t n = std::min(Count, FData.size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count) {
    if (Count == 0)
        return 0;
    // Compared as lengths: FPosition + Count can wrap on a 32-bit target.
    if (FPosition > FData.size() || Count > FData.size() - FPosition) {
        // For example, FPosition 10 and Count 5 on 12 bytes: 5 > 2, so the vector grows to 15.
        // Bytes 10 and 11 are overwritten and 12 to 14 are appended. A position past the end fills
        // the gap with zero bytes.
        if (FPosition > FData.max_size() || Count > FData.max_size() - FPosition)
            return 0; // no vector can hold it: nothing is taken
        FData.resize(FPosition + Count);
    }
    std::memcpy(FData.data() + FPosition, Buffer, Count);
    FPosition += Count;
    return Count;
}
