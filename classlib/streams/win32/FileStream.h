// TFileStream, a stream over one file handle, and TReplacementFileStream, which writes a new
// file beside its target and puts it in the target's place only when told the content is whole.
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
    TFileStream(const std::string& FileName, unsigned short Mode);

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;

    HANDLE Handle() const { return FHandle.Get(); }

private:
    TFileHandle FHandle;
};

class TReplacementFileStream : public TStream {
public:
    // The new file is the target's path with this appended, in the target's folder. A target
    // whose new file's path would not fit MAX_PATH is refused like any other.
    static constexpr const wchar_t* NewFileSuffix = L".updating";

    // Refuses, with EFCreateError naming Target, a target that Windows would not let us replace:
    // a folder, a read-only file, a file another process holds open, a missing folder. The
    // target is held exclusively until Commit, as a game starting meanwhile would hold it.
    explicit TReplacementFileStream(const std::string& Target);
    // Without Commit the new file is removed and the target stays as it was.
    ~TReplacementFileStream() override;

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;

    // Flushes the new file to disk and moves it over the target in one step.
    void Commit();

private:
    void Discard() noexcept;

    std::string FTarget;
    std::wstring FTargetW;
    std::wstring FNewW;
    TFileHandle FGuard;
    TFileHandle FNew;
};
