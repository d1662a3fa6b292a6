// TForwardingBackend: the Win32 file system backend with a seam of its own, for tests that change
// one of its answers (the names it draws, the moment a process dies) and pass the rest through.
#pragma once

#include "classlib/system/win32/Win32FileSystemBackend.h"

// Each override hands its arguments, out-parameters and status to the backend that Real() returns,
// with nothing cached or wrapped, so a handle it hands out is a real handle that Real() accepts
// directly.
class TForwardingBackend : public TFileSystemBackend {
public:
    TFsStatus OpenFolder(const std::wstring& Path, TFsHandle& Result) override {
        return Real().OpenFolder(Path, Result);
    }
    TFsStatus OpenExclusive(TFsHandle Folder, const std::wstring& Name, TFsHandle& Result,
                            Fs::TFacts& Facts) override {
        return Real().OpenExclusive(Folder, Name, Result, Facts);
    }
    TFsStatus CreateNew(TFsHandle Folder, const std::wstring& Name, TFsHandle& Result) override {
        return Real().CreateNew(Folder, Name, Result);
    }
    TFsStatus Read(TFsHandle File, std::span<std::uint8_t> Buffer, std::size_t& Got) override {
        return Real().Read(File, Buffer, Got);
    }
    TFsStatus Write(TFsHandle File, std::span<const std::uint8_t> Data) override {
        return Real().Write(File, Data);
    }
    TFsStatus Flush(TFsHandle File) override { return Real().Flush(File); }
    TFsStatus Rename(TFsHandle File, TFsHandle Folder, const std::wstring& NewName) override {
        return Real().Rename(File, Folder, NewName);
    }
    TFsStatus Delete(TFsHandle File) override { return Real().Delete(File); }
    TFsStatus Close(TFsHandle File) override { return Real().Close(File); }
    TFsStatus List(TFsHandle Folder, std::vector<std::wstring>& Names) override {
        return Real().List(Folder, Names);
    }
    // Random, Now and Sleep are virtual like the file calls, so a subclass can steer drawn bytes
    // or time while every file operation stays real.
    void Random(std::span<std::uint8_t> Bytes) override { Real().Random(Bytes); }
    std::uint64_t Now() override { return Real().Now(); }
    void Sleep(std::uint32_t Milliseconds) override { Real().Sleep(Milliseconds); }

protected:
    // Static and protected so a subclass's own override can call Real() to pass a call through
    // after changing an argument or a result; the class itself holds no state.
    static TFileSystemBackend& Real() { return Win32FileSystemBackend(); }
};
