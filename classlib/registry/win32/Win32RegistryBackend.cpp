/*
 * Implements the registry seam with advapi32's W functions. Each method turns the opaque key
 * handle into an HKEY, makes one registry call and returns its LONG result unchanged as the
 * status. It writes its out-parameters only on the results where the interface gives them meaning.
 * Win32RegistryBackend hands out one shared instance that holds no state.
 */
#include "classlib/registry/win32/Win32RegistryBackend.h"

#include <windows.h>

#include <climits>

namespace {

// The handle's integer is the HKEY's bits, so Reg::CurrentUser, already sign-extended, becomes
// HKEY_CURRENT_USER with no mapping.
HKEY ToHkey(TRegKeyHandle Key) {
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(Key));
}

TRegKeyHandle FromHkey(HKEY Key) {
    return static_cast<TRegKeyHandle>(reinterpret_cast<std::uintptr_t>(Key));
}

} // namespace

TRegStatus TWin32RegistryBackend::CreateKey(TRegKeyHandle Parent, const std::wstring& SubKey,
                                            std::uint32_t Access, std::uint32_t Options,
                                            TRegKeyHandle& Result) {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    // Whether the key was created or only opened is not passed on, and Result keeps its old value
    // on failure.
    const LONG rc = RegCreateKeyExW(ToHkey(Parent), SubKey.c_str(), 0, nullptr, Options, Access,
                                    nullptr, &opened, &disposition);
    if (rc == ERROR_SUCCESS)
        Result = FromHkey(opened);
    return rc;
}

TRegStatus TWin32RegistryBackend::OpenKey(TRegKeyHandle Parent, const std::wstring& SubKey,
                                          std::uint32_t Access, TRegKeyHandle& Result) {
    HKEY opened = nullptr;
    const LONG rc = RegOpenKeyExW(ToHkey(Parent), SubKey.c_str(), 0, Access, &opened);
    if (rc == ERROR_SUCCESS)
        Result = FromHkey(opened);
    return rc;
}

TRegStatus TWin32RegistryBackend::QueryValueInfo(TRegKeyHandle Key, const std::wstring& Name,
                                                 std::uint32_t& Type, std::size_t& Size) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // A null data pointer asks for the type and size only; size then holds the number of bytes the
    // data needs.
    const LONG rc = RegQueryValueExW(ToHkey(Key), Name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        Type = type;
        Size = size;
    }
    return rc;
}

TRegStatus TWin32RegistryBackend::QueryValue(TRegKeyHandle Key, const std::wstring& Name,
                                             std::uint32_t& Type, std::span<char> Buffer,
                                             std::size_t& Size) {
    DWORD type = REG_NONE;
    // A buffer larger than a DWORD can count is offered as the most a DWORD can count: no value
    // is that large.
    DWORD size = Buffer.size() > ULONG_MAX ? ULONG_MAX : static_cast<DWORD>(Buffer.size());
    const LONG rc =
        RegQueryValueExW(ToHkey(Key), Name.c_str(), nullptr, &type,
                         Buffer.empty() ? nullptr : reinterpret_cast<BYTE*>(Buffer.data()), &size);
    // On ERROR_MORE_DATA the call puts the needed size in size, so Size is written for both
    // results while Type is written only on success.
    if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)
        Size = size;
    if (rc == ERROR_SUCCESS)
        Type = type;
    return rc;
}

TRegStatus TWin32RegistryBackend::SetValue(TRegKeyHandle Key, const std::wstring& Name,
                                           std::uint32_t Type, std::span<const char> Data) {
    // Counts above INT_MAX are refused before the call, so the DWORD cast below never truncates.
    if (Data.size() > static_cast<std::size_t>(INT_MAX))
        return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(ToHkey(Key), Name.c_str(), 0, Type,
                          reinterpret_cast<const BYTE*>(Data.data()),
                          static_cast<DWORD>(Data.size()));
}

TRegStatus TWin32RegistryBackend::CloseKey(TRegKeyHandle Key) {
    return RegCloseKey(ToHkey(Key));
}

// The function-local static is built on the first call, once even across threads, and lives until
// the process exits.
TRegistryBackend& Win32RegistryBackend() {
    static TWin32RegistryBackend backend;
    return backend;
}
