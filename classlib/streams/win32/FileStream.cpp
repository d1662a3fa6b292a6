/*
 * Provides a stream over one Win32 file. The constructor opens or creates the file into an owning
 * TFileHandle and throws when that fails. Read and Write loop over ReadFile and WriteFile in
 * pieces of at most 1 GiB and return how many bytes really moved. TStream's ReadBuffer and
 * WriteBuffer then decide whether that is short enough to throw.
 */
#include "classlib/streams/win32/FileStream.h"

#include <windows.h>

#include <limits>

#include "classlib/core/Exceptions.h"

namespace {

// WriteFile and ReadFile take 32-bit counts; larger requests go in pieces.
constexpr std::size_t MaxChunk = 1u << 30;

std::size_t ReadHandle(HANDLE H, void* Buffer, std::size_t Count) {
    auto* p = static_cast<std::uint8_t*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min(Count - done, MaxChunk));
        // A failed call or a zero-byte read, which is the end of the file, ends the loop; the
        // bytes already read are still counted.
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
        // Stopping when zero bytes are taken keeps the loop from spinning forever on a write that
        // makes no progress.
        if (!WriteFile(H, p + done, want, &put, nullptr) || put == 0)
            break;
        done += put;
    }
    return done;
}

} // namespace

TFileStream::TFileStream(const std::wstring& FileName, unsigned short Mode) {
    const std::wstring& name = FileName;
    // Any Mode other than fmCreate takes the read-only branch, whether or not it is fmOpenRead.
    if (Mode == fmCreate) {
        FHandle = TFileHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is exactly the "none" value
        // TFileHandle tests against.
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
