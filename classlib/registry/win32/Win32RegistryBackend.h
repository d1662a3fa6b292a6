// TWin32RegistryBackend, the registry seam over advapi32's W functions: the only code that
// calls the registry. Names and data pass through unconverted.
#pragma once

#include "classlib/registry/RegistryBackend.h"

// The W functions keep string data as the UTF-16 the registry stores, so a value holds any
// text, whatever the system's ANSI code page is, and nothing is ever replaced by a look-alike.
class TWin32RegistryBackend final : public TRegistryBackend {
public:
    TRegStatus CreateKey(TRegKeyHandle Parent, const std::wstring& SubKey, std::uint32_t Access,
                         std::uint32_t Options, TRegKeyHandle& Result) override;
    TRegStatus OpenKey(TRegKeyHandle Parent, const std::wstring& SubKey, std::uint32_t Access,
                       TRegKeyHandle& Result) override;
    TRegStatus QueryValueInfo(TRegKeyHandle Key, const std::wstring& Name, std::uint32_t& Type,
                              std::size_t& Size) override;
    TRegStatus QueryValue(TRegKeyHandle Key, const std::wstring& Name, std::uint32_t& Type,
                          std::span<char> Buffer, std::size_t& Size) override;
    TRegStatus SetValue(TRegKeyHandle Key, const std::wstring& Name, std::uint32_t Type,
                        std::span<const char> Data) override;
    TRegStatus CloseKey(TRegKeyHandle Key) override;
};

// The process's one instance; it holds no state.
TRegistryBackend& Win32RegistryBackend();
