#include "payload/Update.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "classlib/system/Paths.h"
#include "payload/DigestingStream.h"

using namespace Update;

namespace {

// How often a freshly drawn name may turn out taken before the name is given up on: with 64
// random bits that only happens when someone holds names on purpose.
constexpr int NameAttempts = 8;

bool IsHeld(TFsStatus Status) {
    return Status == Fs::SharingViolation || Status == Fs::LockViolation;
}

bool IsTaken(TFsStatus Status) {
    return Status == Fs::FileExists || Status == Fs::AlreadyExists;
}

// The update's one allowance for waiting out other programs' holds.
class TWaits {
public:
    explicit TWaits(TFileSystemBackend& Fs) : FFs(Fs) {}

    // Waits Step, then doubles it up to MaxWaitMs; false, without waiting, once the allowance
    // is spent.
    bool Pause(std::uint32_t& Step) {
        if (FSpent >= WaitBudgetMs)
            return false;
        const auto wait =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(Step, WaitBudgetMs - FSpent));
        const std::uint64_t before = FFs.Now();
        FFs.Sleep(wait);
        // A coarse clock may show less than was asked for; count at least that.
        FSpent += std::max<std::uint64_t>(wait, FFs.Now() - before);
        Step = std::min(Step * 2, MaxWaitMs);
        return true;
    }

    // Op's result once it is not a hold, or the last hold once the allowance is spent.
    template <class Op>
    TFsStatus Retry(Op&& Call) {
        std::uint32_t step = FirstWaitMs;
        for (;;) {
            const TFsStatus status = Call();
            if (!IsHeld(status) || !Pause(step))
                return status;
        }
    }

private:
    TFileSystemBackend& FFs;
    std::uint64_t FSpent = 0;
};

// A new file as a stream: each write taken whole, or nothing of it.
class TNewFileStream : public TStream {
public:
    TNewFileStream(TFileSystemBackend& Fs, TFsHandle File) : FFs(Fs), FFile(File) {}

    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* Buffer, std::size_t Count) override {
        const std::span bytes(static_cast<const std::uint8_t*>(Buffer), Count);
        return Count == 0 || FFs.Write(FFile, bytes) == Fs::Success ? Count : 0;
    }

private:
    TFileSystemBackend& FFs;
    TFsHandle FFile;
};

struct TSlot {
    std::wstring Target;
    TFsHandle Old = TFsHandle::None; // the old file, held from the check to the end
    std::wstring OldPath;            // where it was moved aside; "" while it is at Target
    TFsHandle New = TFsHandle::None; // the new file, held from its creation to the end
    std::wstring NewPath;            // its name while staged
    bool Swapped = false;            // the new file is at Target
};

// The part of Target before its name: its folder with the separator, or "" for a bare name.
std::wstring_view FolderPrefix(std::wstring_view Target) {
    return Target.substr(0, Target.size() - FileNameOf(Target).size());
}

// True when Name is "<Base>.<16 lower-case hex digits><Suffix>".
bool IsOurName(std::wstring_view Name, std::wstring_view Base, std::wstring_view Suffix) {
    if (Name.size() != Base.size() + NameSuffixLength || !Name.starts_with(Base) ||
        !Name.ends_with(Suffix) || Name[Base.size()] != L'.')
        return false;
    const auto digits = Name.substr(Base.size() + 1, RandomDigits);
    return std::all_of(digits.begin(), digits.end(), [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
    });
}

class TUpdateRun {
public:
    TUpdateRun(TFileSystemBackend& Fs, std::span<const TUpdateItem> Items)
        : FFs(Fs), FWaits(Fs), FItems(Items) {
        for (const auto& item : Items) {
            TSlot slot;
            slot.Target = item.Target;
            FSlots.push_back(std::move(slot));
        }
    }
    ~TUpdateRun() {
        if (!FDone)
            Abandon();
    }
    TUpdateRun(const TUpdateRun&) = delete;
    TUpdateRun& operator=(const TUpdateRun&) = delete;

    void CheckNames() const {
        for (const auto& slot : FSlots)
            if (slot.Target.size() + NameSuffixLength >= MaxPath)
                throw EFCreateError(slot.Target);
    }

    void TakeUpLeftovers();
    void CheckTargets();
    void StageOne(std::size_t Index, const TStager& Stage);
    void FlushAll();
    void SwapAll();
    void Finish() noexcept;

private:
    std::wstring RandomName(const std::wstring& Target, const wchar_t* Suffix);
    TFsStatus OpenPlain(const std::wstring& Path, TFsHandle& Result);
    void Release(TFsHandle& File) noexcept;
    void Abandon() noexcept;

    TFileSystemBackend& FFs;
    TWaits FWaits;
    std::span<const TUpdateItem> FItems;
    std::vector<TSlot> FSlots;
    bool FDone = false;
};

std::wstring TUpdateRun::RandomName(const std::wstring& Target, const wchar_t* Suffix) {
    std::array<std::uint8_t, RandomDigits / 2> bytes{};
    FFs.Random(bytes);
    static constexpr wchar_t Hex[] = L"0123456789abcdef";
    std::wstring name = Target + L".";
    for (const std::uint8_t b : bytes) {
        name += Hex[b >> 4];
        name += Hex[b & 0xF];
    }
    return name + Suffix;
}

void TUpdateRun::Release(TFsHandle& File) noexcept {
    if (File != TFsHandle::None)
        FFs.Close(std::exchange(File, TFsHandle::None));
}

// Opens an entry of ours to move or remove it: only a plain file, never through a link.
TFsStatus TUpdateRun::OpenPlain(const std::wstring& Path, TFsHandle& Result) {
    Fs::TFacts facts;
    const TFsStatus status = FWaits.Retry([&] { return FFs.OpenExclusive(Path, Result, facts); });
    if (status != Fs::Success)
        return status;
    if (facts.Directory || facts.Link || facts.ReadOnly) {
        Release(Result);
        return Fs::AccessDenied;
    }
    return Fs::Success;
}

void TUpdateRun::TakeUpLeftovers() {
    // Old files first: one whose target is missing was moved aside by a run killed in the middle
    // of its swap, and goes back.
    for (const wchar_t* suffix : {OldSuffix, NewSuffix}) {
        for (const auto& slot : FSlots) {
            const std::wstring_view folder = FolderPrefix(slot.Target);
            const std::wstring_view base = FileNameOf(slot.Target);
            std::vector<std::wstring> names;
            if (FFs.List(folder.empty() ? L"." : std::wstring(folder), names) != Fs::Success)
                continue;
            for (const auto& name : names) {
                if (!IsOurName(name, base, suffix))
                    continue;
                // What cannot be opened as a plain file of ours stays as it is.
                TFsHandle file = TFsHandle::None;
                if (OpenPlain(std::wstring(folder) + name, file) != Fs::Success)
                    continue;
                TFsHandle target = TFsHandle::None;
                Fs::TFacts facts;
                const bool restore = suffix == OldSuffix && FWaits.Retry([&] {
                    return FFs.OpenExclusive(slot.Target, target, facts);
                }) == Fs::FileNotFound;
                Release(target);
                if (!restore ||
                    FWaits.Retry([&] { return FFs.Rename(file, slot.Target); }) != Fs::Success)
                    FWaits.Retry([&] { return FFs.Delete(file); });
                Release(file);
            }
        }
    }
}

void TUpdateRun::CheckTargets() {
    // Every target tried in turn, and only those held tried again after a wait: holds on several
    // files (a scanner going through the folder) are waited out together, not one after another.
    std::vector<TSlot*> pending;
    for (auto& slot : FSlots)
        pending.push_back(&slot);
    std::uint32_t step = FirstWaitMs;
    for (;;) {
        std::vector<TSlot*> held;
        for (TSlot* slot : pending) {
            Fs::TFacts facts;
            const TFsStatus status = FFs.OpenExclusive(slot->Target, slot->Old, facts);
            if (IsHeld(status))
                held.push_back(slot);
            else if (status == Fs::FileNotFound)
                continue; // nothing to replace: the new file simply takes the name
            else if (status != Fs::Success || facts.Directory || facts.ReadOnly || facts.Link)
                throw EFCreateError(slot->Target);
        }
        if (held.empty())
            return;
        if (!FWaits.Pause(step))
            throw EFCreateError(held.front()->Target);
        pending = std::move(held);
    }
}

void TUpdateRun::StageOne(std::size_t Index, const TStager& Stage) {
    TSlot& slot = FSlots[Index];
    TFsStatus status = Fs::FileExists;
    for (int attempt = 0; attempt < NameAttempts && IsTaken(status); ++attempt) {
        slot.NewPath = RandomName(slot.Target, NewSuffix);
        status = FFs.CreateNew(slot.NewPath, slot.New);
    }
    if (status != Fs::Success) {
        slot.New = TFsHandle::None;
        throw EFCreateError(slot.Target);
    }
    TNewFileStream file(FFs, slot.New);
    TDigestingStream stream(file);
    Stage(Index, stream);
    // Damage the payload format cannot show still decodes, to other bytes: those never replace
    // a file.
    if (stream.Value() != FItems[Index].Digest)
        throw EReadError(Messages::SInvalidPackedData);
}

void TUpdateRun::FlushAll() {
    // After every new file is written, so that the disk works on one while the next is decoded.
    for (const auto& slot : FSlots)
        if (FFs.Flush(slot.New) != Fs::Success)
            throw EWriteError();
}

void TUpdateRun::SwapAll() {
    for (auto& slot : FSlots) {
        if (slot.Old != TFsHandle::None) {
            TFsStatus status = Fs::FileExists;
            for (int attempt = 0; attempt < NameAttempts && IsTaken(status); ++attempt) {
                const std::wstring aside = RandomName(slot.Target, OldSuffix);
                status = FWaits.Retry([&] { return FFs.Rename(slot.Old, aside); });
                if (status == Fs::Success)
                    slot.OldPath = aside;
            }
            if (status != Fs::Success)
                throw EFCreateError(slot.Target);
        }
        if (FWaits.Retry([&] { return FFs.Rename(slot.New, slot.Target); }) != Fs::Success)
            throw EFCreateError(slot.Target);
        slot.Swapped = true;
    }
}

void TUpdateRun::Finish() noexcept {
    for (auto& slot : FSlots) {
        // The old file goes now; one that cannot go is taken up by the next update.
        if (slot.Old != TFsHandle::None)
            FWaits.Retry([&] { return FFs.Delete(slot.Old); });
        Release(slot.Old);
        Release(slot.New);
    }
    FDone = true;
}

// Puts back what was swapped, last first, and removes every new file.
void TUpdateRun::Abandon() noexcept {
    for (auto slot = FSlots.rbegin(); slot != FSlots.rend(); ++slot) {
        if (slot->Swapped &&
            FWaits.Retry([&] { return FFs.Rename(slot->New, slot->NewPath); }) == Fs::Success)
            slot->Swapped = false;
        if (!slot->OldPath.empty() && !slot->Swapped &&
            FWaits.Retry([&] { return FFs.Rename(slot->Old, slot->Target); }) == Fs::Success)
            slot->OldPath.clear();
    }
    for (auto& slot : FSlots) {
        // A new file still at its target could not be moved back: it stays rather than leave
        // the target missing.
        if (slot.New != TFsHandle::None && !slot.Swapped)
            FWaits.Retry([&] { return FFs.Delete(slot.New); });
        Release(slot.New);
        Release(slot.Old);
    }
}

} // namespace

void ApplyUpdate(TFileSystemBackend& Fs, std::span<const TUpdateItem> Items, const TStager& Stage) {
    TUpdateRun run(Fs, Items);
    run.CheckNames();
    run.TakeUpLeftovers();
    run.CheckTargets();
    for (std::size_t i = 0; i < Items.size(); ++i)
        run.StageOne(i, Stage);
    run.FlushAll();
    run.SwapAll();
    run.Finish();
}
