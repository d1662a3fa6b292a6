#include "classlib/system/win32/Win32FileSystemBackend.h"

#include <windows.h>

#include <aclapi.h>
#include <ntsecapi.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "classlib/system/win32/Handles.h"

namespace {

HANDLE ToHandle(TFsHandle File) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(File));
}

TFsHandle FromHandle(HANDLE File) {
    return static_cast<TFsHandle>(reinterpret_cast<std::uintptr_t>(File));
}

// STATUS_OBJECT_NAME_COLLISION (ntstatus.h cannot be included beside windows.h as it is).
constexpr NTSTATUS StatusNameCollision = static_cast<NTSTATUS>(0xC0000035);

// WriteFile takes 32-bit counts; larger writes go in pieces.
constexpr std::size_t MaxChunk = 1u << 30;

// The seam promises no exceptions: running out of memory for a name is a failed call.
template <class F>
TFsStatus Guarded(F Call) noexcept {
    try {
        return Call();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::length_error&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// The path the system resolves an open handle to ("\\?\C:\..."), or "" when it cannot say.
std::wstring FinalPathOf(HANDLE Handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(Handle, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

bool SameText(std::wstring_view A, std::wstring_view B) {
    return CompareStringOrdinal(A.data(), static_cast<int>(A.size()), B.data(),
                                static_cast<int>(B.size()), TRUE) == CSTR_EQUAL;
}

// The entry Attributes names, opened to read its attributes only and shared with everyone, the
// entry itself rather than what a link names; INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenForAttributes(OBJECT_ATTRIBUTES& Attributes) {
    IO_STATUS_BLOCK io{};
    HANDLE entry = nullptr;
    return NT_SUCCESS(NtOpenFile(&entry, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &Attributes, &io,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT))
               ? entry
               : INVALID_HANDLE_VALUE;
}

// False when the path the system keeps for the folder Folder now leads to another folder.
// Windows resolves a rename relative to the folder handle: the path plays no part, and no folder
// with an open handle below it can be renamed away anyway. Wine renames by the paths it noted
// when the file and the folder were opened (the file's is the folder's and the file's name), so
// an ancestor moved away and replaced by a link since would lead the rename into the folder the
// link names: that is checked here, just before. (A deletion Wine does by path too, but only
// after checking that the path still leads to the same file.) A path that leads nowhere, or none
// at all, is no other folder. The name is the object's as the system keeps it
// ("\Device\HarddiskVolume3\..." on Windows, "\??\C:\..." under Wine), opened as it is,
// and the two compared by the volume's index of the entry: a final path, with its drive letters
// to map, and the volume's serial number each cost milliseconds under Wine.
bool StillWhereItWas(HANDLE Folder) {
    std::vector<std::uint64_t> buffer(512);
    ULONG needed = 0;
    NTSTATUS status = NtQueryObject(Folder, ObjectNameInformation, buffer.data(),
                                    static_cast<ULONG>(buffer.size() * 8), &needed);
    if (!NT_SUCCESS(status) && needed > buffer.size() * 8) {
        buffer.resize(needed / 8 + 1);
        status = NtQueryObject(Folder, ObjectNameInformation, buffer.data(),
                               static_cast<ULONG>(buffer.size() * 8), &needed);
    }
    auto* name = reinterpret_cast<OBJECT_NAME_INFORMATION*>(buffer.data());
    if (!NT_SUCCESS(status) || name->Name.Length == 0)
        return true;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &name->Name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    const TFileHandle reopened(OpenForAttributes(attributes));
    if (!reopened)
        return true;
    IO_STATUS_BLOCK io{};
    FILE_INTERNAL_INFORMATION held{}, found{};
    return !NT_SUCCESS(
               NtQueryInformationFile(Folder, &io, &held, sizeof held, FileInternalInformation)) ||
           !NT_SUCCESS(NtQueryInformationFile(reopened.Get(), &io, &found, sizeof found,
                                              FileInternalInformation)) ||
           held.IndexNumber.QuadPart == found.IndexNumber.QuadPart;
}

// A bare name as NtCreateFile and FILE_RENAME_INFORMATION take it: counted, in bytes.
// UNICODE_STRING counts in 16 bits, so a longer name (no file system holds one) is refused.
bool CountedName(const std::wstring& Name, UNICODE_STRING& Result) {
    const std::size_t bytes = Name.size() * sizeof(wchar_t);
    if (Name.empty() || bytes > 0xFFFE || Name.find_first_of(L"\\/") != std::wstring::npos)
        return false;
    Result.Buffer = const_cast<wchar_t*>(Name.data());
    Result.Length = static_cast<USHORT>(bytes);
    Result.MaximumLength = static_cast<USHORT>(bytes);
    return true;
}

// Name inside Folder as the native calls take it: case-insensitive, as Win32 names are (a planted
// "kaldoren.exe" is the same entry as "KALDOREN.EXE"). Valid is false for anything but a bare
// name. Attributes points into the object: it is neither copied nor moved.
struct TNameUnder {
    TNameUnder(TFsHandle Folder, const std::wstring& Name) : Valid(CountedName(Name, Counted)) {
        InitializeObjectAttributes(&Attributes, &Counted, OBJ_CASE_INSENSITIVE, ToHandle(Folder),
                                   nullptr);
    }
    TNameUnder(const TNameUnder&) = delete;
    TNameUnder& operator=(const TNameUnder&) = delete;

    UNICODE_STRING Counted{};
    OBJECT_ATTRIBUTES Attributes{};
    bool Valid;
};

// NtCreateFile of Name inside Folder, for reading, writing and deleting, shared with no one; the
// entry itself, never what a link at it names. A Windows error code, as CreateFileW would give:
// a name taken is ERROR_FILE_EXISTS there, as CREATE_NEW answers.
TFsStatus OpenUnder(TFsHandle Folder, const std::wstring& Name, ULONG Disposition, ULONG Options,
                    TFsHandle& Result) {
    TNameUnder name(Folder, Name);
    if (!name.Valid)
        return ERROR_INVALID_NAME;
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    const NTSTATUS status =
        NtCreateFile(&file, GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE, &name.Attributes,
                     &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0, Disposition,
                     Options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status == StatusNameCollision)
        return ERROR_FILE_EXISTS;
    if (!NT_SUCCESS(status))
        return RtlNtStatusToDosError(status);
    Result = FromHandle(file);
    return ERROR_SUCCESS;
}

// The attributes of Name inside Folder, read through a handle that asks for nothing else and
// shares everything: what a refused entry is.
bool AttributesUnder(TFsHandle Folder, const std::wstring& Name, DWORD& Attributes) {
    TNameUnder name(Folder, Name);
    if (!name.Valid)
        return false;
    const TFileHandle entry(OpenForAttributes(name.Attributes));
    FILE_BASIC_INFO info{};
    if (!entry || !GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &info, sizeof info))
        return false;
    Attributes = info.FileAttributes;
    return true;
}

// An entry's attributes and, when it is a reparse point, its tag. When the system will not say
// which kind of reparse point it is, it counts as a symbolic link: refused rather than followed.
// (GetFileInformationByHandle, only where the tag cannot be had: under Wine it asks for the
// volume's serial number too, which costs most of a millisecond.)
bool EntryOf(HANDLE File, DWORD& Attributes, DWORD& Tag) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileInformationByHandleEx(File, FileAttributeTagInfo, &info, sizeof info)) {
        Attributes = info.FileAttributes;
        Tag = Attributes & FILE_ATTRIBUTE_REPARSE_POINT ? info.ReparseTag : 0;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION all{};
    if (!GetFileInformationByHandle(File, &all))
        return false;
    Attributes = all.dwFileAttributes;
    Tag = Attributes & FILE_ATTRIBUTE_REPARSE_POINT ? IO_REPARSE_TAG_SYMLINK : 0;
    return true;
}

// The process token's user, as a SID in Buffer.
bool ProcessUser(std::vector<std::uint8_t>& Buffer) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const TFileHandle owned(token);
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    if (needed < sizeof(TOKEN_USER))
        return false;
    Buffer.assign(needed, 0);
    return GetTokenInformation(token, TokenUser, Buffer.data(), needed, &needed) != FALSE;
}

// Whether File's owner is this process's user, or the Administrators group, which owns what an
// elevated administrator creates (so that a record an elevated run left is ours to the next,
// unelevated run too). A file whose owner cannot be read is nobody's we know. On a volume that
// keeps no permissions (FAT32, exFAT) there is no owner to tell, and anyone may change every
// file there, the game's own included: the owner then protects nothing, and what a run of ours
// recorded must still be taken up.
bool OwnerIsUs(HANDLE File) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(File, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::unique_ptr<void, decltype(&LocalFree)> freed(descriptor, &LocalFree);
    if (!owner || !IsValidSid(owner))
        return false;
    if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
        return true;
    std::vector<std::uint8_t> user;
    return ProcessUser(user) &&
           EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

bool OwnedByUs(HANDLE File) {
    if (OwnerIsUs(File))
        return true;
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(File, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           !(flags & FILE_PERSISTENT_ACLS);
}

} // namespace

TFsStatus TWin32FileSystemBackend::OpenFolder(const std::wstring& Path, TFsHandle& Result) {
    return Guarded([&]() -> TFsStatus {
        // Shared for reading and writing, so that the files in it can be opened, created and
        // renamed, but not for deleting: while it is held, the folder cannot be renamed, removed
        // or replaced by a junction. A folder reached through a junction (a game moved to
        // another drive) is opened where it really lies. Entries are created and renamed
        // relative to it, which asks nothing of the handle (the folder's own permissions
        // decide); flushing it asks for write access (FILE_ADD_FILE is a folder's
        // FILE_WRITE_DATA), so that is asked for too, and left out where the folder refuses
        // it: a flush of the folder may then fail, which the update can live with.
        constexpr DWORD Read =
            FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
        HANDLE dir = INVALID_HANDLE_VALUE;
        for (const DWORD access : {Read | FILE_ADD_FILE, Read}) {
            dir = CreateFileW(Path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (dir != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
                break;
        }
        if (dir == INVALID_HANDLE_VALUE)
            return GetLastError();
        TFileHandle held(dir);
        // A path that names a file opens it too: only a folder is one.
        DWORD attributes = 0, tag = 0;
        if (!EntryOf(dir, attributes, tag))
            return GetLastError();
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return ERROR_DIRECTORY;
        Result = FromHandle(held.Release());
        return ERROR_SUCCESS;
    });
}

bool LooksLikeALink(const TEntryView& Entry, std::wstring_view FolderFinalPath,
                    std::wstring_view Name) {
    if ((Entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(Entry.ReparseTag))
        return true;
    // Where the system cannot say where a file lies (a volume the mount manager does not know:
    // a RAM disk, a mounted image, a drive letter from DefineDosDevice), the reparse point alone
    // decides: Windows makes every link and junction one.
    const std::wstring_view file = Entry.FinalPath;
    if (FolderFinalPath.empty() || file.empty())
        return false;
    const bool separated = FolderFinalPath.back() == L'\\';
    const std::size_t folderLength = FolderFinalPath.size() + (separated ? 0 : 1);
    return file.size() != folderLength + Name.size() ||
           !SameText(file.substr(0, FolderFinalPath.size()), FolderFinalPath) ||
           (!separated && file[FolderFinalPath.size()] != L'\\') ||
           !SameText(file.substr(folderLength), Name);
}

TFsStatus TWin32FileSystemBackend::OpenExclusive(TFsHandle Folder, const std::wstring& Name,
                                                 TFsHandle& Result, Fs::TFacts& Facts) {
    return Guarded([&]() -> TFsStatus {
        // The same access a file we replace needs: writing it (so a read-only file or one we may
        // not change is refused, as creating it anew would be) and deleting it (to move it). A
        // folder at the name opens too, so that it is told apart from a file we may not open.
        TFsHandle opened = TFsHandle::None;
        const TFsStatus status = OpenUnder(Folder, Name, FILE_OPEN, 0, opened);
        // Refused for what the entry is (read-only), not for who asks: say so, so that the user
        // is not told that an administrator could change it.
        if (DWORD attributes = 0;
            status == ERROR_ACCESS_DENIED && AttributesUnder(Folder, Name, attributes)) {
            Facts.Directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            Facts.ReadOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        }
        if (status != ERROR_SUCCESS)
            return status;
        TFileHandle file(ToHandle(opened));
        TEntryView entry;
        if (!EntryOf(file.Get(), entry.Attributes, entry.ReparseTag))
            return GetLastError();
        const std::wstring finalPath = FinalPathOf(file.Get());
        entry.FinalPath = finalPath;
        Facts.Directory = (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Facts.ReadOnly = (entry.Attributes & FILE_ATTRIBUTE_READONLY) != 0;
        // Wine shows a Unix link as a plain file and opens what it names: only its final path
        // tells.
        Facts.Link = LooksLikeALink(entry, FinalPathOf(ToHandle(Folder)), Name);
        Facts.OwnedByUs = OwnedByUs(file.Get());
        Result = FromHandle(file.Release());
        return ERROR_SUCCESS;
    });
}

TFsStatus TWin32FileSystemBackend::CreateNew(TFsHandle Folder, const std::wstring& Name,
                                             TFsHandle& Result) {
    // FILE_CREATE with FILE_OPEN_REPARSE_POINT: a link at the name, even one that leads
    // nowhere, is an existing entry, never a way to create the file it names.
    return OpenUnder(Folder, Name, FILE_CREATE, FILE_NON_DIRECTORY_FILE, Result);
}

TFsStatus TWin32FileSystemBackend::Read(TFsHandle File, std::span<std::uint8_t> Buffer,
                                        std::size_t& Got) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(Buffer.size(), MaxChunk));
    if (!ReadFile(ToHandle(File), Buffer.data(), want, &got, nullptr))
        return GetLastError();
    Got = got;
    return ERROR_SUCCESS;
}

TFsStatus TWin32FileSystemBackend::Write(TFsHandle File, std::span<const std::uint8_t> Data) {
    while (!Data.empty()) {
        DWORD put = 0;
        const auto want = static_cast<DWORD>(std::min(Data.size(), MaxChunk));
        if (!WriteFile(ToHandle(File), Data.data(), want, &put, nullptr))
            return GetLastError();
        if (put == 0)
            return ERROR_WRITE_FAULT;
        Data = Data.subspan(put);
    }
    return ERROR_SUCCESS;
}

TFsStatus TWin32FileSystemBackend::Flush(TFsHandle File) {
    return FlushFileBuffers(ToHandle(File)) ? ERROR_SUCCESS : GetLastError();
}

TFsStatus TWin32FileSystemBackend::Rename(TFsHandle File, TFsHandle Folder,
                                          const std::wstring& NewName) {
    return Guarded([&]() -> TFsStatus {
        UNICODE_STRING name{};
        if (!CountedName(NewName, name))
            return ERROR_INVALID_NAME;
        // FILE_RENAME_INFORMATION with the name behind it; the structure's own one-character
        // array is not counted. Kernel32's FileRenameInfo would take the name for a path of the
        // current folder under Wine, so the call goes to ntdll as it is.
        std::vector<std::uint8_t> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + name.Length +
                                         sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = ToHandle(Folder);
        info->FileNameLength = name.Length;
        std::memcpy(info->FileName, name.Buffer, name.Length);
        if (!StillWhereItWas(ToHandle(Folder)))
            return ERROR_ACCESS_DENIED;
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtSetInformationFile(
            ToHandle(File), &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
        return NT_SUCCESS(status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
    });
}

TFsStatus TWin32FileSystemBackend::Delete(TFsHandle File) {
    FILE_DISPOSITION_INFO info{TRUE};
    return SetFileInformationByHandle(ToHandle(File), FileDispositionInfo, &info, sizeof info)
               ? ERROR_SUCCESS
               : GetLastError();
}

TFsStatus TWin32FileSystemBackend::Close(TFsHandle File) {
    return CloseHandle(ToHandle(File)) ? ERROR_SUCCESS : GetLastError();
}

TFsStatus TWin32FileSystemBackend::List(TFsHandle Folder, std::vector<std::wstring>& Names) {
    return Guarded([&]() -> TFsStatus {
        Names.clear();
        // Through the held handle, from the start of the folder whatever was read from it
        // before; each call fills the buffer with as many entries as fit.
        std::vector<std::uint64_t> aligned(8192);
        auto* const buffer = reinterpret_cast<std::uint8_t*>(aligned.data());
        const auto size = static_cast<DWORD>(aligned.size() * sizeof(std::uint64_t));
        FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
        for (;;) {
            if (!GetFileInformationByHandleEx(ToHandle(Folder), request, buffer, size)) {
                const DWORD error = GetLastError();
                return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
            }
            request = FileIdBothDirectoryInfo;
            for (std::size_t at = 0;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
                const std::wstring_view name(entry->FileName,
                                             entry->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..")
                    Names.emplace_back(name);
                if (entry->NextEntryOffset == 0)
                    break;
                at += entry->NextEntryOffset;
            }
        }
    });
}

void TWin32FileSystemBackend::Random(std::span<std::uint8_t> Bytes) {
    // RtlGenRandom (advapi32's SystemFunction036): the system's own generator, with no DLL
    // beyond the ones every process of ours loads.
    if (!RtlGenRandom(Bytes.data(), static_cast<ULONG>(Bytes.size()))) {
        // Never seen; names then still differ from run to run, and CREATE_NEW keeps them safe.
        LARGE_INTEGER t{};
        QueryPerformanceCounter(&t);
        for (std::size_t i = 0; i < Bytes.size(); ++i)
            Bytes[i] = static_cast<std::uint8_t>(t.QuadPart >> (8 * (i % 8)));
    }
}

std::uint64_t TWin32FileSystemBackend::Now() {
    return GetTickCount64();
}

void TWin32FileSystemBackend::Sleep(std::uint32_t Milliseconds) {
    ::Sleep(Milliseconds);
}

TFileSystemBackend& Win32FileSystemBackend() {
    static TWin32FileSystemBackend backend;
    return backend;
}
