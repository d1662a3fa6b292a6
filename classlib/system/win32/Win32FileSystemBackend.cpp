#include "classlib/system/win32/Win32FileSystemBackend.h"

#include <windows.h>

#include <ntsecapi.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "classlib/system/Paths.h"
#include "classlib/system/win32/Handles.h"

namespace {

HANDLE ToHandle(TFsHandle File) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(File));
}

TFsHandle FromHandle(HANDLE File) {
    return static_cast<TFsHandle>(reinterpret_cast<std::uintptr_t>(File));
}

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

// FILE_RENAME_INFO with NewPath behind it; the structure's own one-character name array holds
// the NUL.
std::vector<std::uint8_t> RenameInfo(const std::wstring& NewPath) {
    const std::size_t nameBytes = NewPath.size() * sizeof(wchar_t);
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, NewPath.c_str(), nameBytes + sizeof(wchar_t));
    return buffer;
}

} // namespace

TFsStatus TWin32FileSystemBackend::OpenFolder(const std::wstring& Path, TFsHandle& Result,
                                              std::wstring& FinalPath) {
    return Guarded([&]() -> TFsStatus {
        // Shared for reading and writing, so that the files in it can be opened, created and
        // renamed, but not for deleting: while it is held, the folder cannot be renamed, removed
        // or replaced by a junction. A folder reached through a junction (a game moved to
        // another drive) is opened where it really lies.
        TFileHandle dir(CreateFileW(Path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!dir)
            return GetLastError();
        FinalPath = FinalPathOf(dir.Get());
        Result = FromHandle(dir.Release());
        return ERROR_SUCCESS;
    });
}

bool LooksLikeALink(DWORD Attributes, std::wstring_view FolderFinalPath,
                    std::wstring_view FileFinalPath, std::wstring_view Name) {
    if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return true;
    // Where the system cannot say where a file lies (a volume the mount manager does not know:
    // a RAM disk, a mounted image, a drive letter from DefineDosDevice), the attribute alone
    // decides: Windows sets it on every link and junction.
    if (FolderFinalPath.empty() || FileFinalPath.empty())
        return false;
    const bool separated = FolderFinalPath.back() == L'\\';
    const std::size_t folderLength = FolderFinalPath.size() + (separated ? 0 : 1);
    return FileFinalPath.size() != folderLength + Name.size() ||
           !SameText(FileFinalPath.substr(0, FolderFinalPath.size()), FolderFinalPath) ||
           (!separated && FileFinalPath[FolderFinalPath.size()] != L'\\') ||
           !SameText(FileFinalPath.substr(folderLength), Name);
}

TFsStatus TWin32FileSystemBackend::OpenExclusive(const std::wstring& Path,
                                                 const std::wstring& FolderFinalPath,
                                                 TFsHandle& Result, Fs::TFacts& Facts) {
    return Guarded([&]() -> TFsStatus {
        // The same access a file we replace needs: writing it (so a read-only file or one we may
        // not change is refused, as creating it anew would be) and deleting it (to move it).
        TFileHandle file(CreateFileW(
            Path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            // Refused for what the entry is, not for who asks: say so.
            if (error == ERROR_ACCESS_DENIED) {
                const DWORD attributes = GetFileAttributesW(Path.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES) {
                    Facts.Directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                    Facts.ReadOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
                }
            }
            return error;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.Get(), &info))
            return GetLastError();
        Facts.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Facts.ReadOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        // Wine shows a Unix link as a plain file and opens what it names: only its final path
        // tells.
        Facts.Link = LooksLikeALink(info.dwFileAttributes, FolderFinalPath, FinalPathOf(file.Get()),
                                    FileNameOf(Path));
        Result = FromHandle(file.Release());
        return ERROR_SUCCESS;
    });
}

TFsStatus TWin32FileSystemBackend::CreateNew(const std::wstring& Path, TFsHandle& Result) {
    // CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT: a link at the name, even one that leads
    // nowhere, is an existing entry, never a way to create the file it names.
    HANDLE file =
        CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    Result = FromHandle(file);
    return ERROR_SUCCESS;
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

TFsStatus TWin32FileSystemBackend::Rename(TFsHandle File, const std::wstring& NewPath) {
    return Guarded([&]() -> TFsStatus {
        std::vector<std::uint8_t> info = RenameInfo(NewPath);
        return SetFileInformationByHandle(ToHandle(File), FileRenameInfo, info.data(),
                                          static_cast<DWORD>(info.size()))
                   ? ERROR_SUCCESS
                   : GetLastError();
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

TFsStatus TWin32FileSystemBackend::List(const std::wstring& Folder,
                                        std::vector<std::wstring>& Names) {
    return Guarded([&]() -> TFsStatus {
        Names.clear();
        WIN32_FIND_DATAW found;
        const std::wstring pattern = JoinPath(Folder, L"*");
        HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                    nullptr, 0);
        if (h == INVALID_HANDLE_VALUE)
            return GetLastError();
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                Names.push_back(name);
        } while (FindNextFileW(h, &found));
        const DWORD error = GetLastError();
        FindClose(h);
        return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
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
