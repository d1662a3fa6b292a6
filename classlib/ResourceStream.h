// TResourceStream: a read-only view over a module's locked resource data, nothing copied;
// FindResourceBytes, the same view without a stream; HInstance: the program's own module.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "classlib/Streams.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

HINSTANCE HInstance();

// The locked bytes of a module's resource (they live as long as the module); false when the
// module has no such resource or it cannot be loaded.
bool FindResourceBytes(HINSTANCE Instance, const std::string& ResName, const wchar_t* ResType,
                       std::span<const std::uint8_t>& Bytes);

class TResourceStream : public TCustomMemoryStream {
public:
    // ResType is a resource type as FindResourceW takes it (RT_RCDATA). EResNotFound with
    // ResName when the module has no such resource or it cannot be loaded.
    TResourceStream(HINSTANCE Instance, const std::string& ResName, const wchar_t* ResType);
    ~TResourceStream() override;

private:
    void* FResData = nullptr;
};
