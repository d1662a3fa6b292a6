// The install location record: the game's folder as recorded in the current user's registry,
// read once at start-up and written by the install folder dialog. The folder is wide text: it
// may name any folder Windows can hold.
#pragma once

#include <string>

class TRegistryBackend;

// Where the record lives: HKEY_CURRENT_USER\Key\Section, value ValueName (REG_SZ).
namespace InstallLocationRecord {
inline constexpr const wchar_t* Key = L"Software\\Pendravik";
inline constexpr const wchar_t* Section = L"KALDOREN";
inline constexpr const wchar_t* ValueName = L"GameDir";
} // namespace InstallLocationRecord

// The recorded folder text exactly as stored (a REG_EXPAND_SZ is not expanded, no separator is
// added), or "" when nothing is recorded. Creates the record's key when it is missing, never
// the section. ERegistryException when the value cannot be read, is not a string, or holds text
// no path can (an unpaired surrogate).
std::wstring ReadInstallLocation(TRegistryBackend& Backend);

// Stores Text (already ending in "\") as REG_SZ, creating the key and the section when they
// are missing. ERegistryException when any step fails, or Text holds an unpaired surrogate; the
// value is then unchanged.
void WriteInstallLocation(const std::wstring& Text, TRegistryBackend& Backend);

#ifdef _WIN32
// The same over the Windows registry.
std::wstring ReadInstallLocation();
void WriteInstallLocation(const std::wstring& Text);
#endif
