// TWaits, one allowance for waiting out other programs' brief holds; THeldFolder, the targets'
// folder held for the whole run, under whose handle every name is opened, created, renamed and
// removed, so that the folder is resolved once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/system/FileSystemBackend.h"
#include "payload/Digest.h"
#include "update/Update.h"

namespace Update {

bool IsHeld(TFsStatus Status);

class TWaits {
public:
    TWaits(TFileSystemBackend& Fs, std::uint32_t BudgetMs) : FFs(Fs), FBudget(BudgetMs) {}

    // Waits Step, then doubles it up to MaxWaitMs; false, without waiting, once the allowance
    // is spent.
    bool Pause(std::uint32_t& Step);

    // Op's result once it is not a hold, or the last hold once the allowance is spent.
    template <class Op>
    TFsStatus Retry(Op&& Call);

private:
    TFileSystemBackend& FFs;
    std::uint32_t FBudget;
    std::uint64_t FSpent = 0;
};

// What opening one name found: Success with the file held (a plain file), or why not. An entry
// that opens as something else than a plain file (a link, a folder, a read-only file) is
// released at once and answers NotPlain.
struct TOpened {
    TFsStatus Status = 0;
    TFsHandle File = TFsHandle::None;
    Fs::TFacts Facts;
};
inline constexpr TFsStatus NotPlain = 0xFFFF0001;

class THeldFolder {
public:
    // Path: the folder's full path, without a trailing separator; "" for the current folder.
    THeldFolder(TFileSystemBackend& Fs, std::wstring Path);
    ~THeldFolder();
    THeldFolder(const THeldFolder&) = delete;
    THeldFolder& operator=(const THeldFolder&) = delete;

    TFileSystemBackend& Fs() const { return FFs; }
    // Name as a full path, for what the user is told.
    std::wstring PathOf(const std::wstring& Name) const;

    TFsStatus Open(TWaits& Waits);
    TFsStatus List(std::vector<std::wstring>& Names);
    // Opens every name of Names for our use alone, waiting out holds on all of them together,
    // round-robin, within Waits.
    std::vector<TOpened> OpenAll(const std::vector<std::wstring>& Names, TWaits& Waits);
    // "<Base>.<16 random hex digits><Suffix>", drawn now, and not among Avoid.
    std::wstring Draw(const std::wstring& Base, const wchar_t* Suffix,
                      const std::vector<std::wstring>& Avoid);
    TFsStatus Create(const std::wstring& Name, TFsHandle& File);
    // Gives File the name Name in the folder.
    TFsStatus Rename(TFsHandle File, const std::wstring& Name, TWaits& Waits);
    // Has the disk take File's bytes and its entry as it is named now. Every rename is committed
    // so before the next: without a journal (FAT32, exFAT) a flush commits only the flushed
    // file's own entry, and so at most one rename is ever in flight.
    TFsStatus Commit(TFsHandle File);
    // Deletes File and closes it; the handle is given up whatever happens.
    TFsStatus Remove(TFsHandle& File, TWaits& Waits) noexcept;
    void Release(TFsHandle& File) noexcept;
    // The digest of File's bytes, read from where reading starts to the end; false when it
    // cannot be read.
    bool DigestOf(TFsHandle File, Digest::TValue& Value);
    // Reads File from where reading starts into Bytes, up to Max bytes; false when it cannot be
    // read or holds more.
    bool ReadAll(TFsHandle File, std::size_t Max, std::vector<std::uint8_t>& Bytes);
    // Has the disk take the folder's entries, removals included. Nothing depends on it but
    // tidiness: what it would commit the next run takes up by the records.
    void Flush() noexcept;

private:
    TFileSystemBackend& FFs;
    std::wstring FPath;
    TFsHandle FFolder = TFsHandle::None;
    std::unique_ptr<std::uint8_t[]> FPiece;
};

template <class Op>
TFsStatus TWaits::Retry(Op&& Call) {
    std::uint32_t step = FirstWaitMs;
    for (;;) {
        const TFsStatus status = Call();
        if (!IsHeld(status) || !Pause(step))
            return status;
    }
}

} // namespace Update
