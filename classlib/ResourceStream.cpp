/*
 * Finds a named resource in a module, loads and locks it, and hands out its bytes as a span; the
 * name is turned from Shift-JIS into UTF-16 first. TResourceStream points its memory stream
 * straight at those bytes, and FindResourceBytes makes the same lookup but only reports whether it
 * worked.
 */
#include "classlib/ResourceStream.h"

#include <windows.h>

#include "classlib/Exceptions.h"
#include "classlib/Win32Text.h"

// A null module name gives the handle of the executable itself.
HINSTANCE HInstance() {
    return GetModuleHandleW(nullptr);
}

namespace {

// Each step runs only if the one before it succeeded, so any failure ends in a null return; Bytes
// is set only on success and is left untouched otherwise.
HGLOBAL LoadLocked(HINSTANCE Instance, const std::string& ResName, const wchar_t* ResType,
                   std::span<const std::uint8_t>& Bytes) {
    const std::wstring name = ToWide(ResName);
    HRSRC info = FindResourceW(Instance, name.c_str(), ResType);
    HGLOBAL data = info ? LoadResource(Instance, info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes)
        return nullptr;
    Bytes = {static_cast<const std::uint8_t*>(bytes), SizeofResource(Instance, info)};
    return data;
}

} // namespace

bool FindResourceBytes(HINSTANCE Instance, const std::string& ResName, const wchar_t* ResType,
                       std::span<const std::uint8_t>& Bytes) {
    return LoadLocked(Instance, ResName, ResType, Bytes) != nullptr;
}

TResourceStream::TResourceStream(HINSTANCE Instance, const std::string& ResName,
                                 const wchar_t* ResType) {
    std::span<const std::uint8_t> bytes;
    FResData = LoadLocked(Instance, ResName, ResType, bytes);
    // Throwing here, before SetPointer, means no stream ever exists over missing data.
    if (!FResData)
        throw EResNotFound(ResName);
    SetPointer(bytes.data(), bytes.size());
}

TResourceStream::~TResourceStream() {
    // Both are no-ops for a loaded module's resources; kept so the pairing reads as written.
    UnlockResource(FResData);
    FreeResource(FResData);
}
