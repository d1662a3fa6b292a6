// TWin32FileSystemBackend, the file system seam over kernel32 and ntdll: every file the update
// opens, creates, renames or deletes goes through it, by handle, and every name is resolved
// inside the folder handle it holds.
#pragma once

#include <windows.h>

#include <string_view>

#include "classlib/system/FileSystemBackend.h"

// Entries are opened with NtCreateFile relative to the held folder (RootDirectory), as
// themselves (FILE_OPEN_REPARSE_POINT), and renamed with FILE_RENAME_INFORMATION relative to it:
// no call after OpenFolder resolves the folder's path again. Since Wine follows a Unix link even
// so, an opened entry whose final path is not its folder's final path and its own name is
// reported as a link too; and since Wine renames by the paths it noted at the open, a rename is
// refused (AccessDenied) once the folder's path leads to another folder.
class TWin32FileSystemBackend final : public TFileSystemBackend {
public:
    TFsStatus OpenFolder(const std::wstring& Path, TFsHandle& Result) override;
    TFsStatus OpenExclusive(TFsHandle Folder, const std::wstring& Name, TFsHandle& Result,
                            Fs::TFacts& Facts) override;
    TFsStatus CreateNew(TFsHandle Folder, const std::wstring& Name, TFsHandle& Result) override;
    TFsStatus Read(TFsHandle File, std::span<std::uint8_t> Buffer, std::size_t& Got) override;
    TFsStatus Write(TFsHandle File, std::span<const std::uint8_t> Data) override;
    TFsStatus Flush(TFsHandle File) override;
    TFsStatus Rename(TFsHandle File, TFsHandle Folder, const std::wstring& NewName) override;
    TFsStatus Delete(TFsHandle File) override;
    TFsStatus Close(TFsHandle File) override;
    TFsStatus List(TFsHandle Folder, std::vector<std::wstring>& Names) override;
    void Random(std::span<std::uint8_t> Bytes) override;
    std::uint64_t Now() override;
    void Sleep(std::uint32_t Milliseconds) override;
};

// What the system says of an opened entry: its attributes, its reparse tag (0 when it has none,
// or when the system would not say), and its final path ("" when the system cannot give one).
struct TEntryView {
    DWORD Attributes = 0;
    DWORD ReparseTag = 0;
    std::wstring_view FinalPath;
};

// True when the entry Name, opened in a folder the system resolves to FolderFinalPath, is a
// link: a name-surrogate reparse point (a symbolic link, a junction; not a cloud placeholder nor
// a deduplicated file, which are the file itself), or a file whose own final path is not that
// folder's and its name (as Wine shows a Unix link). A final path the system could not give
// ("") does not make a link.
bool LooksLikeALink(const TEntryView& Entry, std::wstring_view FolderFinalPath,
                    std::wstring_view Name);

// The process's one instance; it holds no state.
TFileSystemBackend& Win32FileSystemBackend();
