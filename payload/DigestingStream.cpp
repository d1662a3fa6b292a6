/*
 * Forwards each write to the target and digests only the bytes the target reports taken, never
 * more than Count.
 */
#include "payload/DigestingStream.h"

std::size_t TDigestingStream::Read(void*, std::size_t) {
    return 0;
}

std::size_t TDigestingStream::Write(const void* Buffer, std::size_t Count) {
    const std::size_t taken = FTarget.Write(Buffer, Count);
    FDigester.Update(Buffer, taken < Count ? taken : Count);
    return taken;
}
