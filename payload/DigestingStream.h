// TDigestingStream: a stream that passes every write on and digests what was taken.
#pragma once

#include "classlib/streams/Streams.h"
#include "payload/Digest.h"

// Passes every write on to Target and digests what Target took.
class TDigestingStream : public TStream {
public:
    explicit TDigestingStream(TStream& Target) : FTarget(Target) {}

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;

    Digest::TValue Value() const { return FDigester.Value(); }

private:
    TStream& FTarget;
    Digest::TDigester FDigester;
};
