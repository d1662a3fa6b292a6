/*
 * Points the inherited read-only memory view at a module resource's bytes once the resource is
 * found; nothing is copied.
 */
#include "classlib/streams/win32/ResourceStream.h"

#include <windows.h>

#include "classlib/core/Exceptions.h"
#include "classlib/text/win32/Utf16.h"

TResourceStream::TResourceStream(HINSTANCE Instance, const std::string& ResName,
                                 const wchar_t* ResType) {
    std::span<const std::uint8_t> bytes;
    if (!FindResourceBytes(Instance, ResName, ResType, bytes))
        throw EResNotFound(ToWide(ResName));
    SetPointer(bytes.data(), bytes.size());
}
