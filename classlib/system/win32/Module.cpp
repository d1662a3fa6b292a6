/*
 * Provides the program's own module handle, a span over one of its resources found by a narrow
 * name widened for FindResourceW, and an icon looked up once.
 */
#include "classlib/system/win32/Module.h"

#include <windows.h>

#include "classlib/text/win32/Utf16.h"

HINSTANCE HInstance() {
    return GetModuleHandleW(nullptr);
}

bool FindResourceBytes(HINSTANCE Instance, const std::string& ResName, const wchar_t* ResType,
                       std::span<const std::uint8_t>& Bytes) {
    const std::wstring name = ToWide(ResName);
    HRSRC info = FindResourceW(Instance, name.c_str(), ResType);
    // Each step gives null when the one before failed, so the single check below covers a missing
    // resource, a failed load and a failed lock.
    HGLOBAL data = info ? LoadResource(Instance, info) : nullptr;
    // Locking a loaded module's resource only gives its address; nothing is to be unlocked or
    // freed later.
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes)
        return false;
    Bytes = {static_cast<const std::uint8_t*>(bytes), SizeofResource(Instance, info)};
    return true;
}

HICON MainIcon() {
    // Loaded on the first call only and kept for the rest of the run.
    static const HICON icon = [] {
        HICON found = LoadIconW(HInstance(), L"MAINICON");
        return found ? found : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    }();
    return icon;
}
