#include "classlib/streams/win32/FileStream.h"

#include <windows.h>

#include <limits>

#include "classlib/core/Exceptions.h"
#include "classlib/text/win32/Utf16.h"

namespace {

// WriteFile and ReadFile take 32-bit counts; larger requests go in pieces.
constexpr std::size_t MaxChunk = 1u << 30;

std::size_t ReadHandle(HANDLE H, void* Buffer, std::size_t Count) {
    auto* p = static_cast<std::uint8_t*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min(Count - done, MaxChunk));
        if (!ReadFile(H, p + done, want, &got, nullptr) || got == 0)
            break;
        done += got;
    }
    return done;
}

std::size_t WriteHandle(HANDLE H, const void* Buffer, std::size_t Count) {
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        DWORD put = 0;
        const auto want = static_cast<DWORD>(std::min(Count - done, MaxChunk));
        if (!WriteFile(H, p + done, want, &put, nullptr) || put == 0)
            break;
        done += put;
    }
    return done;
}

} // namespace

TFileStream::TFileStream(const std::string& FileName, unsigned short Mode) {
    const std::wstring name = ToWide(FileName);
    if (Mode == fmCreate) {
        FHandle = TFileHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!FHandle)
            throw EFCreateError(FileName);
    } else {
        FHandle = TFileHandle(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!FHandle)
            throw EFOpenError(FileName);
    }
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
    return ReadHandle(FHandle.Get(), Buffer, Count);
}

std::size_t TFileStream::Write(const void* Buffer, std::size_t Count) {
    return WriteHandle(FHandle.Get(), Buffer, Count);
}

TReplacementFileStream::TReplacementFileStream(const std::string& Target)
    : FTarget(Target), FTargetW(ToWide(Target)) {
    const DWORD attributes = GetFileAttributesW(FTargetW.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Wine lets a rename replace a read-only file; Windows does not, and neither do we.
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            throw EFCreateError(FTarget);
        // The same access and sharing a plain create would ask for: it fails exactly when
        // another process (the running game) holds the file, or access is denied.
        FGuard = TFileHandle(CreateFileW(FTargetW.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!FGuard)
            throw EFCreateError(FTarget);
    }
    // Named after the target, so that a run killed before its commit leaves a file the next run
    // recognises and takes over (CREATE_ALWAYS), and nothing else in the folder is ever touched.
    FNewW = FTargetW + NewFileSuffix;
    if (FNewW.size() >= MAX_PATH) {
        FNewW.clear();
        throw EFCreateError(FTarget);
    }
    FNew = TFileHandle(CreateFileW(FNewW.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!FNew) {
        // Not ours to remove: whatever holds that name stays as it is.
        FNewW.clear();
        throw EFCreateError(FTarget);
    }
}

TReplacementFileStream::~TReplacementFileStream() {
    Discard();
}

void TReplacementFileStream::Discard() noexcept {
    FNew.Reset();
    if (!FNewW.empty()) {
        DeleteFileW(FNewW.c_str());
        FNewW.clear();
    }
}

std::size_t TReplacementFileStream::Read(void* Buffer, std::size_t Count) {
    return ReadHandle(FNew.Get(), Buffer, Count);
}

std::size_t TReplacementFileStream::Write(const void* Buffer, std::size_t Count) {
    return WriteHandle(FNew.Get(), Buffer, Count);
}

void TReplacementFileStream::Commit() {
    // A new file the disk has not taken whole must never replace a working one.
    if (!FlushFileBuffers(FNew.Get()))
        throw EWriteError();
    FNew.Reset();
    FGuard.Reset();
    if (!MoveFileExW(FNewW.c_str(), FTargetW.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw EFCreateError(FTarget);
    FNewW.clear();
}
