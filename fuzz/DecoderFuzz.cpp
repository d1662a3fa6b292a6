// libFuzzer target: any bytes as a payload. DecodePackedStream must reject exactly what the
// plain model rejects, produce exactly its bytes otherwise, and never touch memory outside its
// buffers (the sanitizers watch that).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "payload/PackedStream.h"
#include "testkit/PayloadModel.h"

namespace {

[[noreturn]] void Fail(const char* What) {
    std::fprintf(stderr, "decoder and model disagree: %s\n", What);
    std::abort();
}

// Compares what the decoder writes with what the model made as it comes, keeping nothing: a
// decode of megabytes costs no second copy of them.
class TCheckStream : public TStream {
public:
    explicit TCheckStream(const std::vector<std::uint8_t>& Expected) : FExpected(Expected) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* Buffer, std::size_t Count) override {
        if (FSame && (Count > FExpected.size() - FAt ||
                      std::memcmp(FExpected.data() + FAt, Buffer, Count) != 0))
            FSame = false;
        FAt += Count;
        return Count;
    }
    bool Same() const { return FSame && FAt == FExpected.size(); }

private:
    const std::vector<std::uint8_t>& FExpected;
    std::size_t FAt = 0;
    bool FSame = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // A header that promises far more body than there is only makes the decoder allocate that
    // much before its read fails; the failure itself is covered by small promises.
    if (Size >= Packed::HeaderSize) {
        std::uint32_t packed;
        std::memcpy(&packed, Data + 4, 4);
        if (packed <= Packed::MaxSize && packed > Size - Packed::HeaderSize + 65536)
            return 0;
    }
    // Kept from one input to the next: the fuzzer then allocates and poisons only as outputs grow.
    static std::vector<std::uint8_t> expected;
    const bool valid = Model::ReferenceDecode(Data, Size, expected);
    TCustomMemoryStream source(Data, Size);
    TCheckStream target(expected);
    try {
        DecodePackedStream(source, target);
    } catch (const EReadError& e) {
        if (valid)
            Fail("a valid payload was rejected");
        if (e.Message() != Messages::SInvalidPackedData && e.Message() != Messages::SReadError)
            Fail("rejected with an unexpected message");
        return 0;
    }
    if (!valid)
        Fail("an invalid payload was accepted");
    if (!target.Same())
        Fail("different output");
    return 0;
}
