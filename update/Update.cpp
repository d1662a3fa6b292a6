#include "update/Update.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "classlib/system/Paths.h"
#include "payload/DigestingStream.h"
#include "update/Folder.h"
#include "update/Record.h"
#include "update/TakeUp.h"

using namespace Update;

namespace {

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
    std::wstring Target; // full path, for what the user is told
    std::wstring Name;   // in the folder
    // What the survey found at Target: Success (a plain file, held from then to the end),
    // FileNotFound, or why it cannot be replaced.
    TFsStatus Found = Fs::Success;
    TFsHandle Old = TFsHandle::None; // the file at Target before the swap
    Digest::TValue OldDigest{};
    bool AlreadyNew = false; // Old holds the new bytes
    std::wstring OldName;    // where Old goes while the new file takes its place
    std::wstring NewName;    // where the new file is staged
    TFsHandle New = TFsHandle::None;
    bool Aside = false;       // Old is at OldName
    bool AsideOnDisk = false; // and that rename is on disk
    bool Swapped = false;     // New is at Target

    bool Replaceable() const { return Found == Fs::Success || Found == Fs::FileNotFound; }
};

class TUpdateRun {
public:
    TUpdateRun(TFileSystemBackend& Fs, std::span<const TUpdateItem> Items)
        : FFs(Fs), FWaits(Fs, WaitBudgetMs), FItems(Items),
          FFolder(Fs, std::wstring(FolderOf(Items.front().Target))) {
        for (const auto& item : Items) {
            TSlot slot;
            slot.Target = item.Target;
            slot.Name = FileNameOf(item.Target);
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

    void Look();
    void TakeUp() { Update::TakeUp(FFolder, FRecords, FWaits); }
    void Survey();
    bool AllNew() const;
    void WriteRecord();
    void StageOne(std::size_t Index, const TStager& Stage);
    void FlushAll();
    void SwapAll();
    void Finish() noexcept;

private:
    void Abandon() noexcept;

    TFileSystemBackend& FFs;
    TWaits FWaits;
    std::span<const TUpdateItem> FItems;
    THeldFolder FFolder;
    std::vector<TSlot> FSlots;
    std::vector<std::wstring> FNames; // the folder's listing
    std::vector<TFoundRecord> FRecords;
    TFoundRecord FOwn; // this run's record, once written
    bool FDone = false;
};

// Holds the folder, lists it once, and finds the records of earlier runs.
void TUpdateRun::Look() {
    const std::wstring& first = FSlots.front().Target;
    if (const TFsStatus status = FFolder.Open(FWaits); status != Fs::Success)
        throw EFCreateError(first, status);
    if (const TFsStatus status = FFolder.List(FNames); status != Fs::Success)
        throw EFCreateError(first, status);
    // What a killed run renamed may still be only in the system's cache: on disk first, so that
    // nothing this run commits later can take a name whose old entry is all the disk knows of a
    // file (without a journal, each flush commits one entry).
    FFolder.Flush();
    FRecords = FindRecords(FFolder, FNames, first, FWaits);
}

// Holds every target that can be replaced and digests it; refuses, naming it, one that cannot.
void TUpdateRun::Survey() {
    std::vector<std::wstring> names;
    for (const auto& slot : FSlots)
        names.push_back(slot.Name);
    std::vector<TOpened> opened = FFolder.OpenAll(names, FWaits);
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        TSlot& slot = FSlots[i];
        slot.Old = opened[i].File;
        slot.Found = opened[i].Status;
    }
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        TSlot& slot = FSlots[i];
        // What the target is (read-only, a folder, a link) refuses it, not who asks: the cause
        // is then none that running as someone else would help with.
        const Fs::TFacts& facts = opened[i].Facts;
        if (slot.Found == NotPlain ||
            (slot.Found == Fs::AccessDenied && (facts.ReadOnly || facts.Directory)))
            throw EFCreateError(slot.Target);
        if (!slot.Replaceable())
            throw EFCreateError(slot.Target, slot.Found);
        if (slot.Old != TFsHandle::None) {
            if (!FFolder.DigestOf(slot.Old, slot.OldDigest))
                throw EFCreateError(slot.Target);
            slot.AlreadyNew = slot.OldDigest == FItems[i].Digest;
        }
    }
}

// Every target already holds its new bytes: an update run again changes nothing, not even the
// files' times, but for what a superseded run left, which goes.
bool TUpdateRun::AllNew() const {
    return std::all_of(FSlots.begin(), FSlots.end(), [](const TSlot& s) { return s.AlreadyNew; });
}

// The intent, on disk before any target is touched: which targets existed, with what bytes,
// and where their old and new files go.
void TUpdateRun::WriteRecord() {
    TRecord record;
    record.Generation = FRecords.empty() ? 1 : FRecords.front().Record.Generation + 1;
    std::vector<std::wstring> taken = FNames;
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        TSlot& slot = FSlots[i];
        slot.OldName = FFolder.Draw(slot.Name, OldSuffix, taken);
        taken.push_back(slot.OldName);
        slot.NewName = FFolder.Draw(slot.Name, NewSuffix, taken);
        taken.push_back(slot.NewName);
        record.Entries.push_back({slot.Name, slot.OldName, slot.NewName,
                                  slot.Old != TFsHandle::None, slot.OldDigest, FItems[i].Digest});
    }
    const std::wstring& first = FSlots.front().Target;
    FOwn.Name = FFolder.Draw(FSlots.front().Name, RecordSuffix, taken);
    if (const TFsStatus status = FFolder.Create(FOwn.Name, FOwn.File); status != Fs::Success)
        throw EFCreateError(first, status);
    const std::vector<std::uint8_t> bytes = EncodeRecord(record);
    if (FFs.Write(FOwn.File, bytes) != Fs::Success || FFs.Flush(FOwn.File) != Fs::Success)
        throw EWriteError();
    FOwn.Record = std::move(record);
}

void TUpdateRun::StageOne(std::size_t Index, const TStager& Stage) {
    TSlot& slot = FSlots[Index];
    if (const TFsStatus status = FFolder.Create(slot.NewName, slot.New); status != Fs::Success)
        throw EFCreateError(slot.Target, status);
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

// Each target in turn: its old file aside, then the new one in, each rename on disk before the
// next, so that the swap is durable before anyone is told the update is complete.
void TUpdateRun::SwapAll() {
    for (auto& slot : FSlots) {
        if (slot.Old != TFsHandle::None) {
            if (const TFsStatus status = FFolder.Rename(slot.Old, slot.OldName, FWaits);
                status != Fs::Success)
                throw EFCreateError(slot.Target, status);
            slot.Aside = true;
            if (FFolder.Commit(slot.Old) != Fs::Success)
                throw EWriteError();
            slot.AsideOnDisk = true;
        }
        if (const TFsStatus status = FFolder.Rename(slot.New, slot.Name, FWaits);
            status != Fs::Success)
            throw EFCreateError(slot.Target, status);
        slot.Swapped = true;
        if (FFolder.Commit(slot.New) != Fs::Success)
            throw EWriteError();
    }
}

void TUpdateRun::Finish() noexcept {
    // The old files go now; one that cannot go is left to the next run, which the record tells.
    bool whole = true;
    for (auto& slot : FSlots) {
        if (slot.Aside)
            whole = FFolder.Remove(slot.Old, FWaits) == Fs::Success && whole;
        FFolder.Release(slot.Old);
        FFolder.Release(slot.New);
    }
    // The complete update makes whatever a superseded run left obsolete.
    for (auto& found : FRecords)
        RemoveObsolete(FFolder, found, FWaits);
    if (whole)
        RemoveRecord(FFolder, FOwn, FWaits);
    FFolder.Release(FOwn.File);
    FDone = true;
}

// Puts back what was swapped, last first, with an allowance of its own for waits, and removes
// every new file that is not at its target. It never leaves a target missing where it can help
// it: an old file that cannot go back in has the new file put back instead, once the old file's
// move aside is on disk. At the first target
// it cannot undo it stops, and the record stays: the next run's take-up undoes the rest by it.
void TUpdateRun::Abandon() noexcept {
    TWaits waits(FFs, RollbackWaitBudgetMs);
    bool whole = true;   // every target back as it was
    bool durable = true; // and every rename back on disk
    for (auto slot = FSlots.rbegin(); slot != FSlots.rend(); ++slot) {
        if (slot->Swapped) {
            if (FFolder.Rename(slot->New, slot->NewName, waits) != Fs::Success) {
                whole = false;
                break;
            }
            slot->Swapped = false;
            durable = FFolder.Commit(slot->New) == Fs::Success && durable;
        }
        if (!slot->Aside)
            continue;
        if (FFolder.Rename(slot->Old, slot->Name, waits) != Fs::Success) {
            // The new file instead, but only over an entry the disk no longer gives the old
            // file: committing it there would otherwise lose the old one at a power cut.
            if (slot->AsideOnDisk && FFolder.Rename(slot->New, slot->Name, waits) == Fs::Success) {
                slot->Swapped = true;
                FFolder.Commit(slot->New);
            }
            whole = false;
            break;
        }
        slot->Aside = false;
        durable = FFolder.Commit(slot->Old) == Fs::Success && durable;
    }
    for (auto& slot : FSlots) {
        if (slot.New != TFsHandle::None && !slot.Swapped)
            durable = FFolder.Remove(slot.New, waits) == Fs::Success && durable;
        FFolder.Release(slot.New);
        FFolder.Release(slot.Old);
    }
    for (auto& found : FRecords)
        FFolder.Release(found.File);
    // Whole again, on disk so, and with no new file left: the record names nothing of ours any
    // more.
    if (whole && durable)
        RemoveRecord(FFolder, FOwn, waits);
    FFolder.Release(FOwn.File);
}

} // namespace

void ApplyUpdate(TFileSystemBackend& Fs, std::span<const TUpdateItem> Items, const TStager& Stage) {
    if (Items.empty())
        return;
    TUpdateRun run(Fs, Items);
    run.CheckNames();
    run.Look();
    run.TakeUp();
    run.Survey();
    if (run.AllNew()) {
        run.Finish();
        return;
    }
    run.WriteRecord();
    for (std::size_t i = 0; i < Items.size(); ++i)
        run.StageOne(i, Stage);
    run.FlushAll();
    run.SwapAll();
    run.Finish();
}
