#include "classlib/streams/win32/ResourceStream.h"

#include <windows.h>

#include "classlib/core/Exceptions.h"

TResourceStream::TResourceStream(HINSTANCE Instance, const std::string& ResName,
                                 const wchar_t* ResType) {
    std::span<const std::uint8_t> bytes;
    if (!FindResourceBytes(Instance, ResName, ResType, bytes))
        throw EResNotFound(ResName);
    SetPointer(bytes.data(), bytes.size());
}
