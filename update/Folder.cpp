/*
 * Holds the wait allowance and the folder handle that the update works through. TWaits::Pause
 * charges each sleep against one budget, and Retry in the header repeats a call while it reports a
 * hold. THeldFolder::Open stores the folder's handle in FFolder, and List, OpenAll, Create, Rename
 * and Flush then act on names under that handle. OpenAll waits out holds on many names in one
 * shared loop. Draw makes random names that collide with none given, ignoring ASCII case.
 */
#include "update/Folder.h"

#include <algorithm>
#include <utility>

#include "update/Update.h"

namespace Update {

namespace {

// Targets are digested in pieces of this size.
constexpr std::size_t ReadPiece = std::size_t{256} << 10;

// The four-iterator std::equal answers false when the lengths differ, so "a.rec" never matches
// "a.rec2". Only A to Z is folded.
bool SameName(const std::wstring& A, const std::wstring& B) {
    // The names compared are ours, drawn in ASCII: folding ASCII is all that is needed.
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](wchar_t a, wchar_t b) {
        const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
        return fold(a) == fold(b);
    });
}

} // namespace

bool IsHeld(TFsStatus Status) {
    return Status == Fs::SharingViolation || Status == Fs::LockViolation;
}

// Example: with a budget of 1000, 900 spent and Step 400, it sleeps 100. The spent time then
// reaches at least 1000, so the next call returns false without sleeping.
bool TWaits::Pause(std::uint32_t& Step) {
    if (FSpent >= FBudget)
        return false;
    // The sleep is cut to what is left of the budget, so the last pause never runs past the
    // allowance by a whole step.
    const auto wait = static_cast<std::uint32_t>(std::min<std::uint64_t>(Step, FBudget - FSpent));
    const std::uint64_t before = FFs.Now();
    FFs.Sleep(wait);
    // A coarse clock may show less than was asked for; count at least that.
    FSpent += std::max<std::uint64_t>(wait, FFs.Now() - before);
    Step = std::min(Step * 2, MaxWaitMs);
    return true;
}

THeldFolder::THeldFolder(TFileSystemBackend& Fs, std::wstring Path)
    : FFs(Fs), FPath(std::move(Path)) {}

THeldFolder::~THeldFolder() {
    Release(FFolder);
}

std::wstring THeldFolder::PathOf(const std::wstring& Name) const {
    // An empty path gives the bare name, which is relative to the current folder.
    return FPath.empty() ? Name : FPath + L"\\" + Name;
}

TFsStatus THeldFolder::Open(TWaits& Waits) {
    // The folder with its separator: "C:" alone would be the drive's current folder.
    const std::wstring path = FPath.empty() ? L"." : FPath + L"\\";
    return Waits.Retry([&] { return FFs.OpenFolder(path, FFolder); });
}

TFsStatus THeldFolder::List(std::vector<std::wstring>& Names) {
    return FFs.List(FFolder, Names);
}

// Returns one TOpened per name, in the order of Names. Each pass retries only the names that were
// held in the pass before, and all of them share one step that doubles from pass to pass. A name
// that opens, or fails for another reason, keeps that first result.
std::vector<TOpened> THeldFolder::OpenAll(const std::vector<std::wstring>& Names, TWaits& Waits) {
    std::vector<TOpened> opened(Names.size());
    std::vector<std::size_t> pending(Names.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i] = i;
    std::uint32_t step = FirstWaitMs;
    for (;;) {
        std::vector<std::size_t> held;
        for (const std::size_t i : pending) {
            TOpened& o = opened[i];
            o.Status = FFs.OpenExclusive(FFolder, Names[i], o.File, o.Facts);
            if (IsHeld(o.Status)) {
                held.push_back(i);
            } else if (o.Status == Fs::Success && !o.Facts.Plain()) {
                Release(o.File);
                o.Status = NotPlain;
            } else if (o.Status != Fs::Success) {
                // On any other failure the handle is None, so calling Release on every entry
                // afterwards does nothing for these.
                o.File = TFsHandle::None;
            }
        }
        if (held.empty() || !Waits.Pause(step))
            return opened;
        pending = std::move(held);
    }
}

std::wstring THeldFolder::Draw(const std::wstring& Base, const wchar_t* Suffix,
                               const std::vector<std::wstring>& Avoid) {
    for (;;) {
        // Each random byte gives two hex digits, high nibble first: a byte 0x3a adds "3a".
        std::uint8_t bytes[RandomDigits / 2];
        FFs.Random(bytes);
        std::wstring name = Base + L".";
        for (const std::uint8_t b : bytes) {
            name += L"0123456789abcdef"[b >> 4];
            name += L"0123456789abcdef"[b & 0xF];
        }
        name += Suffix;
        // A name that matches any name in Avoid, ignoring ASCII case, is drawn again.
        if (std::none_of(Avoid.begin(), Avoid.end(),
                         [&](const std::wstring& a) { return SameName(a, name); }))
            return name;
    }
}

TFsStatus THeldFolder::Create(const std::wstring& Name, TFsHandle& File) {
    const TFsStatus status = FFs.CreateNew(FFolder, Name, File);
    // A failed create leaves File as None, never a stale handle.
    if (status != Fs::Success)
        File = TFsHandle::None;
    return status;
}

TFsStatus THeldFolder::Rename(TFsHandle File, const std::wstring& Name, TWaits& Waits) {
    return Waits.Retry([&] { return FFs.Rename(File, FFolder, Name); });
}

TFsStatus THeldFolder::Commit(TFsHandle File) {
#ifdef UPDATE_UNORDERED_RENAMES
    // Measurement only: the folder's flush before the record goes still commits them all.
    (void)File;
    return Fs::Success;
#else
    return FFs.Flush(File);
#endif
}

TFsStatus THeldFolder::Remove(TFsHandle& File, TWaits& Waits) noexcept {
    const TFsStatus status = Waits.Retry([&] { return FFs.Delete(File); });
    // The handle is closed even when the delete failed.
    Release(File);
    return status;
}

void THeldFolder::Release(TFsHandle& File) noexcept {
    if (File != TFsHandle::None)
        FFs.Close(std::exchange(File, TFsHandle::None));
}

bool THeldFolder::DigestOf(TFsHandle File, Digest::TValue& Value) {
    // The read buffer is allocated on the first digest and then reused by every later digest in
    // this folder.
    if (!FPiece)
        FPiece = std::make_unique_for_overwrite<std::uint8_t[]>(ReadPiece);
    Digest::TDigester digester;
    for (;;) {
        std::size_t got = 0;
        if (FFs.Read(File, std::span(FPiece.get(), ReadPiece), got) != Fs::Success)
            return false;
        // A read that returns zero bytes marks the end of the file.
        if (got == 0) {
            Value = digester.Value();
            return true;
        }
        digester.Update(FPiece.get(), got);
    }
}

bool THeldFolder::ReadAll(TFsHandle File, std::size_t Max, std::vector<std::uint8_t>& Bytes) {
    // One byte more than Max is allocated so that a longer file can be detected. Example: with Max
    // 4, a 5-byte file reaches at = 5 > 4, so reading stops and the call returns false.
    Bytes.assign(Max + 1, 0);
    std::size_t at = 0;
    for (;;) {
        std::size_t got = 0;
        if (FFs.Read(File, std::span(Bytes).subspan(at), got) != Fs::Success)
            return false;
        at += got;
        if (got == 0 || at > Max)
            break;
    }
    Bytes.resize(at);
    return at <= Max;
}

void THeldFolder::Flush() noexcept {
    // Before Open there is no folder handle, and nothing is flushed.
    if (FFolder != TFsHandle::None)
        FFs.Flush(FFolder);
}

} // namespace Update
