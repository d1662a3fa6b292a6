// TWin32FileSystemBackend, the file system seam over kernel32: every file the update opens,
// creates, renames or deletes goes through it, by handle.
#pragma once

#include <windows.h>

#include <string_view>

#include "classlib/system/FileSystemBackend.h"

// Handles are opened with FILE_FLAG_OPEN_REPARSE_POINT, so that a link is opened as itself and
// never followed; and since Wine follows a Unix link even so, an opened entry whose final path
// is not its own folder's final path and its own name is reported as a link too. Renames and
// deletions go through SetFileInformationByHandle, never by name.
class TWin32FileSystemBackend final : public TFileSystemBackend {
public:
    TFsStatus OpenFolder(const std::wstring& Path, TFsHandle& Result,
                         std::wstring& FinalPath) override;
    TFsStatus OpenExclusive(const std::wstring& Path, const std::wstring& FolderFinalPath,
                            TFsHandle& Result, Fs::TFacts& Facts) override;
    TFsStatus Read(TFsHandle File, std::span<std::uint8_t> Buffer, std::size_t& Got) override;
    TFsStatus CreateNew(const std::wstring& Path, TFsHandle& Result) override;
    TFsStatus Write(TFsHandle File, std::span<const std::uint8_t> Data) override;
    TFsStatus Flush(TFsHandle File) override;
    TFsStatus Rename(TFsHandle File, const std::wstring& NewPath) override;
    TFsStatus Delete(TFsHandle File) override;
    TFsStatus Close(TFsHandle File) override;
    TFsStatus List(const std::wstring& Folder, std::vector<std::wstring>& Names) override;
    void Random(std::span<std::uint8_t> Bytes) override;
    std::uint64_t Now() override;
    void Sleep(std::uint32_t Milliseconds) override;
};

// True when an entry named Name, opened in a folder the system resolves to FolderFinalPath, is a
// link: a reparse point, or a file whose own final path is not that folder's and its name (as
// Wine shows a Unix link). A final path the system could not give ("") does not make a link.
bool LooksLikeALink(DWORD Attributes, std::wstring_view FolderFinalPath,
                    std::wstring_view FileFinalPath, std::wstring_view Name);

// The process's one instance; it holds no state.
TFileSystemBackend& Win32FileSystemBackend();
