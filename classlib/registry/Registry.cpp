/*
 * Implements the move-only key owner, TRegistry's operations on its current key, and TRegIniFile's
 * section reads and writes, all through a TRegistryBackend. Each public value method passes
 * CurrentKey() to a shared *In variant; TRegIniFile opens a section subkey for each call, holds it
 * in a temporary TRegKey and calls the same *In variants on that handle. Strings are stored as
 * UTF-16LE bytes ending in one NUL code unit and read back up to the first NUL.
 */
#include "classlib/registry/Registry.h"

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/text/Unicode.h"

#include <new>
#include <stdexcept>
#include <utility>

// Other is left holding None, so its destructor closes nothing.
TRegKey::TRegKey(TRegKey&& Other) noexcept
    : FBackend(Other.FBackend), FHandle(std::exchange(Other.FHandle, TRegKeyHandle::None)) {}

TRegKey& TRegKey::operator=(TRegKey&& Other) noexcept {
    // Without the self check, Close would close the key and leave this object holding None.
    if (this != &Other) {
        Close();
        FBackend = Other.FBackend;
        FHandle = std::exchange(Other.FHandle, TRegKeyHandle::None);
    }
    return *this;
}

void TRegKey::Close() noexcept {
    // A failed close leaves nothing to undo: the handle is given up either way.
    if (FHandle != TRegKeyHandle::None && FBackend != nullptr)
        FBackend->CloseKey(std::exchange(FHandle, TRegKeyHandle::None));
}

void TRegistry::SetRootKey(TRegKeyHandle Root) {
    // The open key was opened under the old root, so it is closed first.
    CloseKey();
    FRootKey = Root;
}

bool TRegistry::OpenKey(const std::wstring& Key, bool CanCreate) {
    TRegKeyHandle opened = TRegKeyHandle::None;
    const TRegStatus status =
        CanCreate ? Backend().CreateKey(FRootKey, Key, FAccess, Reg::NonVolatile, opened)
                  : Backend().OpenKey(FRootKey, Key, FAccess, opened);
    // A success status that still yields no handle counts as failure; FCurrentKey is untouched
    // until then.
    if (status != Reg::Success || opened == TRegKeyHandle::None)
        return false;
    // The move assignment closes the previous key before taking the new handle.
    FCurrentKey = TRegKey(Backend(), opened);
    return true;
}

bool TRegistry::GetDataInfo(const std::wstring& ValueName, TRegDataInfo& Info) const {
    return GetDataInfoIn(CurrentKey(), ValueName, Info);
}

bool TRegistry::ValueExists(const std::wstring& Name) const {
    TRegDataInfo info;
    return GetDataInfo(Name, info);
}

std::wstring TRegistry::ReadString(const std::wstring& Name) const {
    // Absent, empty and unsizable values all come back as "".
    return ReadStringIn(CurrentKey(), Name).value_or(L"");
}

void TRegistry::WriteString(const std::wstring& Name, const std::wstring& Value) {
    WriteStringIn(CurrentKey(), Name, Value);
}

bool TRegistry::GetDataInfoIn(TRegKeyHandle Key, const std::wstring& ValueName,
                              TRegDataInfo& Info) const {
    // Info is written only when the query succeeds.
    if (Key == TRegKeyHandle::None)
        return false;
    std::uint32_t type = Reg::TypeNone;
    std::size_t size = 0;
    if (Backend().QueryValueInfo(Key, ValueName, type, size) != Reg::Success)
        return false;
    Info = {type, size};
    return true;
}

std::optional<std::wstring> TRegistry::ReadStringIn(TRegKeyHandle Key,
                                                    const std::wstring& Name) const {
    TRegDataInfo info;
    if (!GetDataInfoIn(Key, Name, info))
        return std::nullopt;
    // A zero-byte value is answered without reading any data.
    if (info.DataSize == 0)
        return std::wstring();

    std::string data;
    // The size comes from the backend, so a huge size ends up as EOutOfMemory rather than a
    // standard-library exception.
    try {
        data.resize(info.DataSize);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
    std::uint32_t type = Reg::TypeNone;
    std::size_t got = 0;
    // A value that grew since it was sized answers MoreData: that is a failed read too.
    if (Backend().QueryValue(Key, Name, type, data, got) != Reg::Success || got > data.size())
        throw ERegistryException(Format(Messages::SRegGetDataFailed, Name));
    // The type is checked only after the read, from what the read itself reports.
    if (type != Reg::TypeSz && type != Reg::TypeExpandSz)
        throw ERegistryException(Format(Messages::SInvalidRegType, Name));

    // The text ends at the first NUL code unit, or with the data.
    std::size_t end = 0;
    // Code units are read in little-endian byte pairs: 'A',0,'B',0,0,0 stops with end = 4, giving
    // "AB"; with 'A',0,'B',0,'C' and got = 5 the loop also stops at 4, dropping the odd 'C'.
    while (end + 1 < got && (data[end] != 0 || data[end + 1] != 0))
        end += 2;
    std::wstring text;
    // A failed conversion is reported as an invalid type.
    if (!WideFromUtf16Le(std::span<const char>(data.data(), end), text))
        throw ERegistryException(Format(Messages::SInvalidRegType, Name));
    return text;
}

void TRegistry::WriteStringIn(TRegKeyHandle Key, const std::wstring& Name,
                              const std::wstring& Value) {
    std::string bytes;
    // The conversion happens before any backend call, so a Value that cannot be converted writes
    // nothing.
    if (Key == TRegKeyHandle::None || !Utf16LeFromWide(Value, bytes))
        throw ERegistryException(Format(Messages::SRegSetDataFailed, Name));
    // Two zero bytes make the single terminating NUL code unit.
    bytes.append(2, '\0');
    if (Backend().SetValue(Key, Name, Reg::TypeSz, bytes) != Reg::Success)
        throw ERegistryException(Format(Messages::SRegSetDataFailed, Name));
}

TRegIniFile::TRegIniFile(TRegistryBackend& Backend, std::wstring FileName)
    : TRegistry(Backend), FFileName(std::move(FileName)) {
    // The result is ignored; on failure CurrentKey stays None, which the section methods check.
    OpenKey(FFileName, true);
}

std::wstring TRegIniFile::ReadString(const std::wstring& Section, const std::wstring& Ident,
                                     const std::wstring& Default) const {
    if (CurrentKey() == TRegKeyHandle::None)
        return Default;
    TRegKeyHandle opened = TRegKeyHandle::None;
    if (Backend().OpenKey(CurrentKey(), Section, Access(), opened) != Reg::Success ||
        opened == TRegKeyHandle::None)
        return Default;
    // The section key is closed when this returns, even if ReadStringIn throws.
    const TRegKey section(Backend(), opened);
    return ReadStringIn(section.Handle(), Ident).value_or(Default);
}

void TRegIniFile::WriteString(const std::wstring& Section, const std::wstring& Ident,
                              const std::wstring& Value) {
    if (CurrentKey() == TRegKeyHandle::None)
        throw ERegistryException(Format(Messages::SRegCreateFailed, FFileName));

    TRegKeyHandle created = TRegKeyHandle::None;
    if (Backend().CreateKey(CurrentKey(), Section, Access(), Reg::NonVolatile, created) !=
            Reg::Success ||
        created == TRegKeyHandle::None)
        throw ERegistryException(Format(Messages::SRegCreateFailed, Section));
    // This only makes sure the section exists; the created handle is closed at once by the
    // temporary.
    TRegKey(Backend(), created).Close();

    // The section is opened afresh, as any later reader will open it: if that is refused the
    // value could not be read back, so the write has failed.
    TRegKeyHandle opened = TRegKeyHandle::None;
    if (Backend().OpenKey(CurrentKey(), Section, Access(), opened) != Reg::Success ||
        opened == TRegKeyHandle::None)
        throw ERegistryException(Format(Messages::SRegSetDataFailed, Ident));
    // Closed at scope end whether or not WriteStringIn throws.
    const TRegKey section(Backend(), opened);
    WriteStringIn(section.Handle(), Ident, Value);
}
