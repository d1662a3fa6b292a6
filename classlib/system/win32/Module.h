// The program's own module: HInstance, which every window class and resource of the class
// library belongs to, its icon, and FindResourceBytes, the one way its resources are loaded.
// Win32 only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct HICON__;
using HICON = HICON__*;

HINSTANCE HInstance();
// The program's icon ("MAINICON"), or the system's application icon when it has none.
HICON MainIcon();

// The locked bytes of a module's resource (they live as long as the module); false when the
// module has no such resource or it cannot be loaded.
bool FindResourceBytes(HINSTANCE Instance, const std::string& ResName, const wchar_t* ResType,
                       std::span<const std::uint8_t>& Bytes);
