/*
 * Reads and writes the recorded install folder through a TRegIniFile over the given
 * TRegistryBackend, always at the key, section and value name in InstallLocationRecord. On
 * Windows, overloads with no backend argument forward to these over a Win32RegistryBackend.
 */
#include "install/InstallLocation.h"

#include "classlib/registry/Registry.h"

#ifdef _WIN32
#include "classlib/registry/win32/Win32RegistryBackend.h"
#endif

std::wstring ReadInstallLocation(TRegistryBackend& Backend) {
    const TRegIniFile record(Backend, InstallLocationRecord::Key);
    // The empty default is what the caller gets when no value is recorded.
    return record.ReadString(InstallLocationRecord::Section, InstallLocationRecord::ValueName, L"");
}

void WriteInstallLocation(const std::wstring& Text, TRegistryBackend& Backend) {
    TRegIniFile record(Backend, InstallLocationRecord::Key);
    record.WriteString(InstallLocationRecord::Section, InstallLocationRecord::ValueName, Text);
}

#ifdef _WIN32
std::wstring ReadInstallLocation() {
    return ReadInstallLocation(Win32RegistryBackend());
}

void WriteInstallLocation(const std::wstring& Text) {
    WriteInstallLocation(Text, Win32RegistryBackend());
}
#endif
