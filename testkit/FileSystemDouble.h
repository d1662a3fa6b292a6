// TFileSystemDouble, an in-memory folder tree behind the file system seam that can make any one
// call fail, have another program hold a name for a while, run out of space, die at any call as
// a killed process does, or lose its power there; its clock moves only when the update waits.
// Names are compared without regard to case, as Windows does; files have owners, and a link
// leads to the file it names. What a power cut keeps depends on the kind of file system: with a
// journal (NTFS), the folder's entries as of the last flush of any file; without one (FAT32,
// exFAT), each file's own entry as of its own last flush, and the rest of the folder as of the
// folder's last flush. Of each file, the bytes as of its own last flush.
#pragma once

#include "classlib/system/FileSystemBackend.h"
#include "classlib/system/Paths.h"
#include "classlib/text/Unicode.h"
#include "testkit/DrawnNames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

class TFileSystemDouble final : public TFileSystemBackend {
public:
    enum class TOp {
        OpenFolder,
        OpenExclusive,
        CreateNew,
        Read,
        Write,
        Flush,
        Rename,
        Delete,
        Close,
        List
    };
    static constexpr const char* OpNames[] = {"OpenFolder", "OpenExclusive", "CreateNew", "Read",
                                              "Write",      "Flush",         "Rename",    "Delete",
                                              "Close",      "List"};

    struct TFile {
        TFile() = default;
        TFile(std::string Bytes, bool IsReadOnly = false, bool IsDirectory = false,
              bool IsLink = false)
            : Data(std::move(Bytes)), ReadOnly(IsReadOnly), Directory(IsDirectory), Link(IsLink) {}

        std::string Data;
        bool ReadOnly = false;
        bool Directory = false;
        bool Link = false; // a name that leads to a file elsewhere
        // Where a link leads: opening it opens that file, as Wine opens what a Unix link names.
        // Empty: nowhere the tree holds (the link is opened as itself).
        std::wstring LinkTo;
        // Who made it: files the update creates are Creator's, and only those of OurOwners count
        // as ours.
        std::string Owner = "user";
        // Which file this is, as it moves from name to name; given by the double, and no part
        // of what a test compares.
        std::uint64_t Id = 0;
        bool operator==(const TFile& Other) const {
            return Data == Other.Data && ReadOnly == Other.ReadOnly &&
                   Directory == Other.Directory && Link == Other.Link && LinkTo == Other.LinkTo &&
                   Owner == Other.Owner;
        }
    };
    // Windows compares names without regard to case; so does the tree, in ASCII, which is what
    // the names tests use differ in.
    struct TNoCase {
        static wchar_t Fold(wchar_t C) { return C >= L'A' && C <= L'Z' ? C - L'A' + L'a' : C; }
        bool operator()(const std::wstring& A, const std::wstring& B) const;
    };
    using TTree = std::map<std::wstring, TFile, TNoCase>;
    enum class TDurability { Journal, NoJournal };

    static constexpr TFsStatus InvalidHandle = 6; // ERROR_INVALID_HANDLE

    // The tree as a test arranges and inspects it: files by full path, and the folders that
    // exist. What a test puts here counts as on disk.
    TTree Files;
    std::set<std::wstring, TNoCase> Folders;
    TDurability Durability = TDurability::Journal;
    // The owner of the files the update creates, and the owners whose files count as ours: this
    // user, and the Administrators group that an elevated run creates its files as.
    std::string Creator = "user";
    std::set<std::string> OurOwners = {"user", "admins"};
    // Writes that would make all files together larger than this answer DiskFull.
    std::size_t Capacity = std::numeric_limits<std::size_t>::max();
    // Every call is logged for Calls() unless this is false (a fuzzer's many runs).
    bool Logging = true;
    // Read-only files and folders open, and their facts say what they are: as the system
    // answers a program with backup rights. Otherwise opening one to write it is refused.
    bool OpensAnything = false;

    // Starts over from Tree, all of it on disk, as a new machine would find it.
    void Load(TTree Tree) {
        for (auto& [path, file] : Tree)
            file.Id = 0;
        Files = std::move(Tree);
        FDurableNames.clear();
        FDurableData.clear();
        FNamesChanged = true;
    }

    // Call number N (counted from 0 over every call but Random, Now and Sleep) answers Status.
    void FailCall(std::size_t N, TFsStatus Status) { FFaults[N] = Status; }
    // The N-th call (from 0) of kind Op answers Status.
    void FailNth(TOp Op, std::size_t N, TFsStatus Status) { FOpFaults[{Op, N}] = Status; }
    // From call N on, nothing reaches the tree and every call fails: the process was killed.
    void KillAtCall(std::size_t N) { FKillAt = N; }
    // As KillAtCall, and the power goes with it: Revive then finds the tree as it was on disk.
    // Without a journal, the system's writer may have put any one entry on disk by itself
    // before the cut: LazyWritten picks which of the entries not yet on disk it was (in the
    // order of PendingEntries), or none.
    void CutPowerAtCall(std::size_t N, std::size_t LazyWritten = NoEntry) {
        FKillAt = N;
        FCutPower = true;
        FLazyWritten = LazyWritten;
    }
    static constexpr std::size_t NoEntry = std::numeric_limits<std::size_t>::max();
    // How many entries differ from what is on disk (renamed, created or removed since).
    std::size_t PendingEntries();
    // Ends a killed process as the system does: its handles close, and what it marked for
    // deletion goes (after a power cut: the tree as it was on disk, nothing closed). The tree
    // then takes calls again.
    void Revive();
    // Time passes: the system's lazy writer puts every entry and every byte on disk.
    void Settle() {
        Normalize();
        FNamesChanged = true;
        CommitNames();
        for (const auto& [path, file] : Files)
            FDurableData[file.Id] = file.Data;
    }
    // The power goes now, with no process running.
    void CutPower() {
        FCutPower = true;
        Revive();
    }
    // Another program holds Path, without sharing delete, until the clock reaches UntilMs:
    // opening, renaming or deleting it answers SharingViolation until then.
    void Hold(const std::wstring& Path, std::uint64_t UntilMs) { FHolds[Path] = UntilMs; }
    void EndHolds() { FHolds.clear(); }

    std::size_t CallCount() const { return FCallCount; }
    // Every call as "Op path", in UTF-8.
    const std::vector<std::string>& Calls() const { return FCalls; }
    std::size_t OpenHandles() const { return FOpen.size(); }
    // The entries a power cut now would keep.
    const TTree& Durable() const { return FDurableNames; }
    std::uint64_t Slept() const { return FSlept; }

    TFsStatus OpenFolder(const std::wstring& Path, TFsHandle& Result) override;

    TFsStatus OpenExclusive(TFsHandle Folder, const std::wstring& Name, TFsHandle& Result,
                            Fs::TFacts& Facts) override;

    TFsStatus CreateNew(TFsHandle Folder, const std::wstring& Name, TFsHandle& Result) override;

    TFsStatus Read(TFsHandle File, std::span<std::uint8_t> Buffer, std::size_t& Got) override;

    TFsStatus Write(TFsHandle File, std::span<const std::uint8_t> Data) override;

    // A file: commits its bytes, and its entry (with a journal: every entry). A folder: every
    // entry in it.
    TFsStatus Flush(TFsHandle File) override;

    TFsStatus Rename(TFsHandle File, TFsHandle Folder, const std::wstring& NewName) override;

    TFsStatus Delete(TFsHandle File) override;

    // A close that fails still gives the handle up, as CloseHandle does.
    TFsStatus Close(TFsHandle File) override;

    TFsStatus List(TFsHandle Folder, std::vector<std::wstring>& Names) override;

    // 1, 2, 3 and so on, big-endian: the n-th name drawn is predictable.
    void Random(std::span<std::uint8_t> Bytes) override { drawnnames::Fill(Bytes, ++FRandom); }
    std::uint64_t Now() override { return FNow; }
    void Sleep(std::uint32_t Milliseconds) override {
        FNow += Milliseconds;
        FSlept += Milliseconds;
    }

private:
    struct TOpen {
        std::wstring Path;
        bool Folder = false;
        bool DeleteOnClose = false;
        std::size_t At = 0; // where the next read starts
    };

    static std::wstring WithoutSeparator(const std::wstring& Path) {
        return EndsWithPathDelimiter(Path) ? Path.substr(0, Path.size() - 1) : Path;
    }

    // Files a test put in the tree get their identity, and count as on disk, at the first call
    // that meets them.
    void Normalize();

    // Counts and logs the call; its injected fault, if any, or Success.
    TFsStatus Begin(TOp Op, const std::wstring& What);

    // Name's full path in the folder of handle Folder; "" for anything else than a bare name in
    // an open folder.
    std::wstring Under(TFsHandle Folder, const std::wstring& Name) const;
    static TFile Meta(const TFile& File) {
        TFile meta = File;
        meta.Data.clear();
        return meta;
    }
    // The files whose entries differ from what is on disk, by identity: a live file's path, or
    // "" for one that is gone.
    std::vector<std::pair<std::uint64_t, std::wstring>> Pending() const;
    // Every entry as it is now, and none that is gone.
    void CommitNames();

    // Whether the file of an open handle may be renamed or deleted now.
    TFsStatus Movable(std::map<TFsHandle, TOpen>::const_iterator Open) const {
        if (Open == FOpen.end() || Open->second.Folder)
            return InvalidHandle;
        return IsHeld(Open->second.Path) ? Fs::SharingViolation : Fs::Success;
    }
    bool IsHeld(const std::wstring& Path) const {
        const auto hold = FHolds.find(Path);
        return hold != FHolds.end() && FNow < hold->second;
    }
    bool IsOpen(const std::wstring& Path) const;
    std::wstring PathOf(TFsHandle File) const {
        const auto open = FOpen.find(File);
        return open == FOpen.end() ? L"<closed>" : open->second.Path;
    }
    std::size_t Used() const;
    TFsHandle Hand(const std::wstring& Path, bool Folder) {
        const auto handle = static_cast<TFsHandle>(++FLastHandle);
        FOpen[handle] = {Path, Folder};
        return handle;
    }

    // On disk: the folder's entries (without their bytes) and each file's bytes by its identity.
    TTree FDurableNames;
    bool FNamesChanged = true; // since the last flush
    std::map<std::uint64_t, std::string> FDurableData;
    std::map<TFsHandle, TOpen> FOpen;
    std::map<std::size_t, TFsStatus> FFaults;
    std::map<std::pair<TOp, std::size_t>, TFsStatus> FOpFaults;
    std::map<TOp, std::size_t> FOpCounts;
    std::map<std::wstring, std::uint64_t, TNoCase> FHolds;
    std::size_t FKillAt = std::numeric_limits<std::size_t>::max();
    bool FKilled = false;
    bool FCutPower = false;
    std::size_t FLazyWritten = NoEntry;
    std::size_t FCallCount = 0;
    std::vector<std::string> FCalls;
    std::uintptr_t FLastHandle = 0x100;
    std::uint64_t FLastId = 0;
    std::uint64_t FRandom = 0;
    std::uint64_t FNow = 1000;
    std::uint64_t FSlept = 0;
};
