// TFileStream, a stream over one file handle.
#pragma once

#include <string>

#include "classlib/streams/Streams.h"
#include "classlib/system/win32/Handles.h"

inline constexpr unsigned short fmCreate = 0xFFFF;
inline constexpr unsigned short fmOpenRead = 0x0000;

class TFileStream : public TStream {
public:
    // fmCreate: CREATE_ALWAYS, read and write, no sharing; EFCreateError with FileName when
    // that fails. fmOpenRead: an existing file, read only, shared for reading; EFOpenError.
    // (The update replaces files through its own seam, never through this.)
    TFileStream(const std::wstring& FileName, unsigned short Mode);

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;

    HANDLE Handle() const { return FHandle.Get(); }

private:
    TFileHandle FHandle;
};
