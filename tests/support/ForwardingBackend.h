// TForwardingBackend: the Win32 file system backend with a seam of its own, for tests that change
// one of its answers (the names it draws, the moment a process dies) and pass the rest through.
#pragma once

#include "classlib/system/win32/Win32FileSystemBackend.h"

class TForwardingBackend : public TFileSystemBackend {
public:
    TFsStatus OpenFolder(const std::wstring& Path, TFsHandle& Result,
                         std::wstring& FinalPath) override {
        return Real().OpenFolder(Path, Result, FinalPath);
    }
    TFsStatus OpenExclusive(const std::wstring& Path, const std::wstring& FolderFinalPath,
                            TFsHandle& Result, Fs::TFacts& Facts) override {
        return Real().OpenExclusive(Path, FolderFinalPath, Result, Facts);
    }
    TFsStatus CreateNew(const std::wstring& Path, TFsHandle& Result) override {
        return Real().CreateNew(Path, Result);
    }
    TFsStatus Read(TFsHandle File, std::span<std::uint8_t> Buffer, std::size_t& Got) override {
        return Real().Read(File, Buffer, Got);
    }
    TFsStatus Write(TFsHandle File, std::span<const std::uint8_t> Data) override {
        return Real().Write(File, Data);
    }
    TFsStatus Flush(TFsHandle File) override { return Real().Flush(File); }
    TFsStatus Rename(TFsHandle File, const std::wstring& NewPath) override {
        return Real().Rename(File, NewPath);
    }
    TFsStatus Delete(TFsHandle File) override { return Real().Delete(File); }
    TFsStatus Close(TFsHandle File) override { return Real().Close(File); }
    TFsStatus List(const std::wstring& Folder, std::vector<std::wstring>& Names) override {
        return Real().List(Folder, Names);
    }
    void Random(std::span<std::uint8_t> Bytes) override { Real().Random(Bytes); }
    std::uint64_t Now() override { return Real().Now(); }
    void Sleep(std::uint32_t Milliseconds) override { Real().Sleep(Milliseconds); }

protected:
    static TFileSystemBackend& Real() { return Win32FileSystemBackend(); }
};
