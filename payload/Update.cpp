#include "payload/Update.h"

#include <algorithm>
#include <array>
#include <memory>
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

// The take-up reads a target in pieces of this size to digest it.
constexpr std::size_t ReadPiece = std::size_t{256} << 10;

bool IsHeld(TFsStatus Status) {
    return Status == Fs::SharingViolation || Status == Fs::LockViolation;
}

bool IsTaken(TFsStatus Status) {
    return Status == Fs::FileExists || Status == Fs::AlreadyExists;
}

// What the survey records for an entry that opens as something other than a plain file (a
// folder, a read-only file, a link): no code Windows gives, so that it is never taken for a hold
// or a refusal.
constexpr TFsStatus NotPlain = 0xFFFFFFFF;

// The cause an EFCreateError carries: a hold (past the waits) and a refusal tell the user what
// to do, every other status does not.
std::uint32_t CauseOf(TFsStatus Status) {
    if (IsHeld(Status))
        return Fs::SharingViolation;
    return Status == Fs::AccessDenied ? Fs::AccessDenied : 0;
}

// One allowance for waiting out other programs' holds.
class TWaits {
public:
    TWaits(TFileSystemBackend& Fs, std::uint32_t BudgetMs) : FFs(Fs), FBudget(BudgetMs) {}

    // Waits Step, then doubles it up to MaxWaitMs; false, without waiting, once the allowance
    // is spent.
    bool Pause(std::uint32_t& Step) {
        if (FSpent >= FBudget)
            return false;
        const auto wait =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(Step, FBudget - FSpent));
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
    std::uint32_t FBudget;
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

// A file of ours that a killed update left beside a target, held from the survey to the end.
struct TLeftover {
    std::wstring Path;
    TFsHandle File = TFsHandle::None;
    bool Old = false; // a target's old file moved aside, not a new one staged
};

struct TSlot {
    std::wstring Target;
    // What the survey found at Target: Success (a plain file, held from then to the end),
    // FileNotFound, or why it cannot be replaced.
    TFsStatus Found = Fs::Success;
    TFsHandle Old = TFsHandle::None; // the file at Target before the swap
    std::wstring OldPath;            // where it was moved aside; "" while it is at Target
    TFsHandle New = TFsHandle::None; // the new file, held from its creation to the end
    std::wstring NewPath;            // its name while staged
    bool Swapped = false;            // the new file is at Target
    std::vector<TLeftover> Leftovers;
    // An old file of a killed update that could not be opened (another program holds it beyond
    // the waits): the take-up can neither put it back nor remove it.
    bool OldLeftoverBlocked = false;
    TFsStatus OldLeftoverStatus = Fs::Success; // why it could not
    // Whether the target as held now holds its new bytes, once read: a handle reads only once.
    int NewBytes = -1; // -1 not read, 0 no, 1 yes

    // Missing (the new file simply takes the name), or a plain file the update holds.
    bool Replaceable() const { return Found == Fs::Success || Found == Fs::FileNotFound; }
    // Why the target (or its blocked old file) cannot be taken in hand.
    std::uint32_t Cause() const { return CauseOf(OldLeftoverBlocked ? OldLeftoverStatus : Found); }
    bool HasOldLeftover() const {
        return OldLeftoverBlocked || std::any_of(Leftovers.begin(), Leftovers.end(),
                                                 [](const TLeftover& l) { return l.Old; });
    }
};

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
        : FFs(Fs), FWaits(Fs, WaitBudgetMs), FItems(Items) {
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
                throw EFCreateError(slot.Target, 0);
    }

    void Survey();
    void TakeUp();
    void RefuseWhatCannotBeReplaced() const;
    bool NothingToDo();
    void Leave() noexcept;
    void StageOne(std::size_t Index, const TStager& Stage);
    void FlushAll();
    void SwapAll();
    void MakeDurable();
    void Finish() noexcept;

private:
    template <class Op>
    TFsStatus UnderRandomName(const std::wstring& Target, const wchar_t* Suffix, Op&& Try,
                              std::wstring& Name);
    TFsStatus MoveAside(TFsHandle File, const std::wstring& Target, const wchar_t* Suffix,
                        std::wstring& Name);
    void OpenAll(std::vector<std::pair<std::wstring, TFsHandle*>>& Wanted,
                 std::vector<TFsStatus>& Status, std::vector<Fs::TFacts>& Facts);
    enum class TBytes { New, Other, Unknown };
    TBytes BytesAt(std::size_t Index, std::span<std::uint8_t> Piece);
    void RollBack(const std::vector<TBytes>& Bytes);
    void PutBack(TSlot& Slot);
    bool RemoveLeftovers(const TSlot* Slot, bool Old) noexcept;
    void Release(TFsHandle& File) noexcept;
    void Abandon() noexcept;

    TFileSystemBackend& FFs;
    TWaits FWaits;
    std::span<const TUpdateItem> FItems;
    std::vector<TSlot> FSlots;
    TFsHandle FFolder = TFsHandle::None; // held from the survey to the end
    std::wstring FFolderFinal;           // where the system resolves it to
    bool FDone = false;
};

// Draws "<Target>.<16 random hex digits><Suffix>" until Try(name) finds it free, and returns
// Try's result; Name is the name it was last given.
template <class Op>
TFsStatus TUpdateRun::UnderRandomName(const std::wstring& Target, const wchar_t* Suffix, Op&& Try,
                                      std::wstring& Name) {
    static constexpr wchar_t Hex[] = L"0123456789abcdef";
    TFsStatus status = Fs::FileExists;
    for (int attempt = 0; attempt < NameAttempts && IsTaken(status); ++attempt) {
        std::array<std::uint8_t, RandomDigits / 2> bytes{};
        FFs.Random(bytes);
        Name = Target + L".";
        for (const std::uint8_t b : bytes) {
            Name += Hex[b >> 4];
            Name += Hex[b & 0xF];
        }
        Name += Suffix;
        status = Try(Name);
    }
    return status;
}

// Renames File, through its handle, to a free "<Target>.<16 random hex digits><Suffix>", which
// ends up in Name.
TFsStatus TUpdateRun::MoveAside(TFsHandle File, const std::wstring& Target, const wchar_t* Suffix,
                                std::wstring& Name) {
    return UnderRandomName(
        Target, Suffix,
        [&](const std::wstring& Candidate) {
            return FWaits.Retry([&] { return FFs.Rename(File, Candidate); });
        },
        Name);
}

void TUpdateRun::Release(TFsHandle& File) noexcept {
    if (File != TFsHandle::None)
        FFs.Close(std::exchange(File, TFsHandle::None));
}

// Opens every path of Wanted exclusively into its handle, and keeps only plain files. Each is
// tried in turn and only those held tried again after a wait: holds on several files (a scanner
// going through the folder) are waited out together, not one after another.
void TUpdateRun::OpenAll(std::vector<std::pair<std::wstring, TFsHandle*>>& Wanted,
                         std::vector<TFsStatus>& Status, std::vector<Fs::TFacts>& Facts) {
    Status.assign(Wanted.size(), Fs::SharingViolation);
    Facts.assign(Wanted.size(), {});
    std::vector<std::size_t> pending(Wanted.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i] = i;
    std::uint32_t step = FirstWaitMs;
    for (;;) {
        std::vector<std::size_t> held;
        for (const std::size_t i : pending) {
            Status[i] =
                FFs.OpenExclusive(Wanted[i].first, FFolderFinal, *Wanted[i].second, Facts[i]);
            if (IsHeld(Status[i]))
                held.push_back(i);
            else if (Status[i] == Fs::Success && !Facts[i].Plain())
                Release(*Wanted[i].second);
        }
        if (held.empty() || !FWaits.Pause(step))
            return;
        pending = std::move(held);
    }
}

// Finds out, changing nothing, what lies at every target and which files of ours a killed update
// left beside them; holds the folder, every target that can be replaced and every such file.
void TUpdateRun::Survey() {
    // The folder with its separator: "C:" alone would be the drive's current folder.
    const std::wstring_view dir = FolderOf(FSlots.front().Target);
    const std::wstring folder = dir.empty() ? L"" : std::wstring(dir) + L"\\";
    const std::wstring listed = dir.empty() ? L"." : folder;
    const TFsStatus opened =
        FWaits.Retry([&] { return FFs.OpenFolder(listed, FFolder, FFolderFinal); });
    std::vector<std::wstring> names;
    if (opened != Fs::Success)
        throw EFCreateError(FSlots.front().Target, CauseOf(opened));
    if (const TFsStatus list = FFs.List(listed, names); list != Fs::Success)
        throw EFCreateError(FSlots.front().Target, CauseOf(list));

    std::vector<std::pair<std::wstring, TFsHandle*>> wanted;
    for (auto& slot : FSlots) {
        wanted.emplace_back(slot.Target, &slot.Old);
        const std::wstring_view base = FileNameOf(slot.Target);
        for (const auto& name : names)
            for (const bool old : {true, false})
                if (IsOurName(name, base, old ? OldSuffix : NewSuffix))
                    slot.Leftovers.push_back({folder + name, TFsHandle::None, old});
    }
    // The leftovers' places in FSlots are final now: their handles can be pointed at.
    for (auto& slot : FSlots)
        for (auto& leftover : slot.Leftovers)
            wanted.emplace_back(leftover.Path, &leftover.File);

    std::vector<TFsStatus> status;
    std::vector<Fs::TFacts> facts;
    OpenAll(wanted, status, facts);
    std::size_t at = 0;
    for (auto& slot : FSlots) {
        slot.Found = (status[at] == Fs::Success || status[at] == Fs::AccessDenied) &&
                             (facts[at].Directory || facts[at].ReadOnly || facts[at].Link)
                         ? NotPlain
                         : status[at];
        ++at;
    }
    for (auto& slot : FSlots) {
        // What opens as something else than a plain file (a link, a folder) was not left by us:
        // it stays as it is, and out of every decision; so does a name that leads nowhere (gone
        // since the listing, or a link to nothing). An old file that cannot be opened for
        // another reason (held, refused) blocks the take-up.
        for (auto& leftover : slot.Leftovers) {
            if (leftover.Old && status[at] != Fs::Success && status[at] != Fs::FileNotFound &&
                status[at] != Fs::PathNotFound) {
                slot.OldLeftoverBlocked = true;
                slot.OldLeftoverStatus = status[at];
            }
            ++at;
        }
        std::erase_if(slot.Leftovers, [](const TLeftover& l) { return l.File == TFsHandle::None; });
    }
}

// Whether the held target of Items[Index] holds exactly the bytes its digest names; unknown when
// it cannot be read.
TUpdateRun::TBytes TUpdateRun::BytesAt(std::size_t Index, std::span<std::uint8_t> Piece) {
    Digest::TDigester digester;
    for (;;) {
        std::size_t got = 0;
        if (FFs.Read(FSlots[Index].Old, Piece, got) != Fs::Success)
            return TBytes::Unknown;
        if (got == 0)
            return digester.Value() == FItems[Index].Digest ? TBytes::New : TBytes::Other;
        digester.Update(Piece.data(), got);
    }
}

// What a killed update left, taken up in the direction the targets decide, before anything else
// changes: forward when the killed update had swapped every target, back otherwise.
void TUpdateRun::TakeUp() {
    const bool killedInSwap = std::any_of(FSlots.begin(), FSlots.end(),
                                          [](const TSlot& s) { return s.HasOldLeftover(); });
    if (!killedInSwap) {
        // Staged files alone: the killed update had not touched a target.
        RemoveLeftovers(nullptr, false);
        return;
    }
    // A target that is missing, or holds other bytes than its new ones, shows that the swap was
    // not complete. One that cannot be read does not tell.
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(ReadPiece);
    std::vector<TBytes> bytes;
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        bytes.push_back(FSlots[i].Found == Fs::FileNotFound ? TBytes::Other
                        : FSlots[i].Found == Fs::Success
                            ? BytesAt(i, std::span(piece.get(), ReadPiece))
                            : TBytes::Unknown);
        if (bytes.back() != TBytes::Unknown && FSlots[i].Found == Fs::Success)
            FSlots[i].NewBytes = bytes.back() == TBytes::New;
    }
    if (std::find(bytes.begin(), bytes.end(), TBytes::Other) != bytes.end()) {
        // A killed update swaps the targets in their order and removes their old files in the
        // same order: old files beside the first targets are a swap it did not finish, to undo.
        // Beside later targets only, they are a removal it did not finish after a complete swap
        // (a target has changed since, and this update replaces it): putting them back would
        // split the set.
        std::size_t swapped = 0;
        while (swapped < FSlots.size() && FSlots[swapped].HasOldLeftover())
            ++swapped;
        if (swapped > 0 &&
            std::none_of(FSlots.begin() + static_cast<std::ptrdiff_t>(swapped), FSlots.end(),
                         [](const TSlot& s) { return s.HasOldLeftover(); })) {
            RollBack(bytes);
            return;
        }
    } else if (const auto unknown = std::find(bytes.begin(), bytes.end(), TBytes::Unknown);
               unknown != bytes.end()) {
        // Which way the killed update went cannot be told while a target is out of reach: put
        // nothing back and remove nothing.
        const TSlot& slot = FSlots[static_cast<std::size_t>(unknown - bytes.begin())];
        throw EFCreateError(slot.Target, slot.Cause());
    }
    // The killed update had swapped every target: its old files go, all of them before this
    // update makes old files of its own, so that a later take-up never meets two updates' old
    // files at once. A target missing since has no other copy: its old file goes back.
    for (auto& slot : FSlots) {
        if (!slot.HasOldLeftover())
            continue;
        if (slot.OldLeftoverBlocked || !slot.Replaceable())
            throw EFCreateError(slot.Target, slot.Cause());
        if (slot.Found == Fs::FileNotFound)
            PutBack(slot);
        if (!RemoveLeftovers(&slot, true))
            throw EFCreateError(slot.Target, 0);
    }
    RemoveLeftovers(nullptr, false);
}

// Every old file of the killed update goes back over its target, last target first, as the
// killed update would have put them back itself. Nothing moves unless every one can.
void TUpdateRun::RollBack(const std::vector<TBytes>& Bytes) {
    // A target the killed update had not yet reached holds other bytes than its new ones and
    // has no old file beside it. One that has, and yet holds neither, was changed since: its
    // bytes exist nowhere else, and putting the old file back would lose them.
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        const TSlot& slot = FSlots[i];
        if (slot.HasOldLeftover() && (slot.OldLeftoverBlocked || !slot.Replaceable() ||
                                      (slot.Found == Fs::Success && Bytes[i] != TBytes::New)))
            throw EFCreateError(slot.Target, slot.Cause());
    }
    for (auto slot = FSlots.rbegin(); slot != FSlots.rend(); ++slot)
        if (slot->HasOldLeftover())
            PutBack(*slot);
    RemoveLeftovers(nullptr, false);
}

// Puts Slot's old file back at its target. What the killed update had put at the target moves
// aside as a new file of ours, to be removed; if the old file then cannot go in, that file goes
// back, and the old file stays where it was for the next update.
void TUpdateRun::PutBack(TSlot& Slot) {
    const auto old =
        static_cast<std::size_t>(std::find_if(Slot.Leftovers.begin(), Slot.Leftovers.end(),
                                              [](const TLeftover& l) { return l.Old; }) -
                                 Slot.Leftovers.begin());
    TFsHandle moved = TFsHandle::None;
    if (Slot.Old != TFsHandle::None) {
        std::wstring aside;
        if (const TFsStatus status = MoveAside(Slot.Old, Slot.Target, NewSuffix, aside);
            status != Fs::Success)
            throw EFCreateError(Slot.Target, CauseOf(status));
        moved = Slot.Old;
        Slot.Leftovers.push_back({aside, std::exchange(Slot.Old, TFsHandle::None), false});
        Slot.Found = Fs::FileNotFound;
    }
    const TFsHandle file = Slot.Leftovers[old].File;
    // Whatever the target holds now is read afresh, if at all.
    Slot.NewBytes = -1;
    if (const TFsStatus status = FWaits.Retry([&] { return FFs.Rename(file, Slot.Target); });
        status != Fs::Success) {
        if (moved != TFsHandle::None &&
            FWaits.Retry([&] { return FFs.Rename(moved, Slot.Target); }) == Fs::Success) {
            Slot.Leftovers.pop_back();
            Slot.Old = moved;
            Slot.Found = Fs::Success;
        }
        throw EFCreateError(Slot.Target, CauseOf(status));
    }
    Slot.Old = file;
    Slot.Found = Fs::Success;
    Slot.Leftovers.erase(Slot.Leftovers.begin() + static_cast<std::ptrdiff_t>(old));
}

// Removes the held leftovers of one kind, of Slot or of every slot: the old files once the update
// they belong to is complete, the new ones at any time (their bytes are the payloads'). One that
// cannot go stays for the next update; false when one did.
bool TUpdateRun::RemoveLeftovers(const TSlot* Slot, bool Old) noexcept {
    bool removed = true;
    for (auto& slot : FSlots) {
        if (Slot && Slot != &slot)
            continue;
        for (auto& leftover : slot.Leftovers)
            if (leftover.Old == Old) {
                removed = FWaits.Retry([&] { return FFs.Delete(leftover.File); }) == Fs::Success &&
                          removed;
                Release(leftover.File);
            }
        std::erase_if(slot.Leftovers, [](const TLeftover& l) { return l.File == TFsHandle::None; });
    }
    return removed;
}

// A target the survey found but may not replace fails the update, naming it.
void TUpdateRun::RefuseWhatCannotBeReplaced() const {
    for (const auto& slot : FSlots)
        if (!slot.Replaceable())
            throw EFCreateError(slot.Target, slot.Cause());
}

// After the take-up: every target already holds the bytes its digest names and nothing of ours
// lies beside them. Each target is read at most once, and the first that differs ends the
// reading.
bool TUpdateRun::NothingToDo() {
    for (const auto& slot : FSlots)
        if (slot.Found != Fs::Success || !slot.Leftovers.empty() || slot.OldLeftoverBlocked)
            return false;
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(ReadPiece);
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        if (FSlots[i].NewBytes < 0)
            FSlots[i].NewBytes = BytesAt(i, std::span(piece.get(), ReadPiece)) == TBytes::New;
        if (FSlots[i].NewBytes != 1)
            return false;
    }
    return true;
}

// Lets go of everything, changing nothing.
void TUpdateRun::Leave() noexcept {
    for (auto& slot : FSlots)
        Release(slot.Old);
    Release(FFolder);
    FDone = true;
}

void TUpdateRun::StageOne(std::size_t Index, const TStager& Stage) {
    TSlot& slot = FSlots[Index];
    const TFsStatus status = UnderRandomName(
        slot.Target, NewSuffix,
        [&](const std::wstring& Name) { return FFs.CreateNew(Name, slot.New); }, slot.NewPath);
    if (status != Fs::Success) {
        slot.New = TFsHandle::None;
        throw EFCreateError(slot.Target, CauseOf(status));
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
            if (const TFsStatus status = MoveAside(slot.Old, slot.Target, OldSuffix, slot.OldPath);
                status != Fs::Success) {
                slot.OldPath.clear();
                throw EFCreateError(slot.Target, CauseOf(status));
            }
        }
        if (const TFsStatus status =
                FWaits.Retry([&] { return FFs.Rename(slot.New, slot.Target); });
            status != Fs::Success)
            throw EFCreateError(slot.Target, CauseOf(status));
        slot.Swapped = true;
    }
}

// The renames on disk before anyone is told the update is complete: flushing a file commits its
// entry as it is named now. A swap that cannot be made durable is undone like any failure.
void TUpdateRun::MakeDurable() {
    for (const auto& slot : FSlots)
        if (FFs.Flush(slot.New) != Fs::Success)
            throw EWriteError();
}

void TUpdateRun::Finish() noexcept {
    for (auto& slot : FSlots) {
        // The old file goes now; one that cannot go is taken up by the next update.
        if (slot.Old != TFsHandle::None)
            FWaits.Retry([&] { return FFs.Delete(slot.Old); });
        Release(slot.Old);
        Release(slot.New);
    }
    // The complete update makes whatever a killed one left obsolete.
    RemoveLeftovers(nullptr, true);
    RemoveLeftovers(nullptr, false);
    Release(FFolder);
    FDone = true;
}

// Puts back what was swapped, last first, with an allowance of its own for waits, and removes
// every new file that is not at its target. It never leaves a target missing where it can help
// it: an old file that cannot go back in has the new file put back instead. At the first target
// it cannot undo it stops, so that what stays is what a killed swap leaves (the first targets
// new, each with its old file aside), which the next update's take-up undoes; no old file is
// ever removed here.
void TUpdateRun::Abandon() noexcept {
    TWaits waits(FFs, RollbackWaitBudgetMs);
    for (auto slot = FSlots.rbegin(); slot != FSlots.rend(); ++slot) {
        if (slot->Swapped) {
            if (waits.Retry([&] { return FFs.Rename(slot->New, slot->NewPath); }) != Fs::Success)
                break;
            slot->Swapped = false;
        }
        if (slot->OldPath.empty())
            continue;
        if (waits.Retry([&] { return FFs.Rename(slot->Old, slot->Target); }) != Fs::Success) {
            if (waits.Retry([&] { return FFs.Rename(slot->New, slot->Target); }) == Fs::Success)
                slot->Swapped = true;
            break;
        }
        slot->OldPath.clear();
    }
    for (auto& slot : FSlots) {
        if (slot.New != TFsHandle::None && !slot.Swapped)
            waits.Retry([&] { return FFs.Delete(slot.New); });
        Release(slot.New);
        Release(slot.Old);
        for (auto& leftover : slot.Leftovers) {
            if (!leftover.Old)
                waits.Retry([&] { return FFs.Delete(leftover.File); });
            Release(leftover.File);
        }
    }
    Release(FFolder);
}

} // namespace

void ApplyUpdate(TFileSystemBackend& Fs, std::span<const TUpdateItem> Items, const TStager& Stage) {
    if (Items.empty())
        return;
    TUpdateRun run(Fs, Items);
    run.CheckNames();
    run.Survey();
    run.TakeUp();
    run.RefuseWhatCannotBeReplaced();
    if (run.NothingToDo()) {
        run.Leave();
        return;
    }
    for (std::size_t i = 0; i < Items.size(); ++i)
        run.StageOne(i, Stage);
    run.FlushAll();
    run.SwapAll();
    run.MakeDurable();
    run.Finish();
}
