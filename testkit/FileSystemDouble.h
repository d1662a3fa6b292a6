// TFileSystemDouble, an in-memory folder tree behind the file system seam that can make any one
// call fail, have another program hold a name for a while, run out of space, die at any call as
// a killed process does, or lose its power there; its clock moves only when the update waits.
// What a power cut keeps is what a journalling file system keeps: the folder's entries as of the
// last flush of any file, and of each file the bytes as of its own last flush.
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
        std::string Data;
        bool ReadOnly = false;
        bool Directory = false;
        bool Link = false; // a name that leads to a file elsewhere
        // Which file this is, as it moves from name to name; given by the double, and no part
        // of what a test compares.
        std::uint64_t Id = 0;
        bool operator==(const TFile& Other) const {
            return Data == Other.Data && ReadOnly == Other.ReadOnly &&
                   Directory == Other.Directory && Link == Other.Link;
        }
    };
    using TTree = std::map<std::wstring, TFile>;

    static constexpr TFsStatus InvalidHandle = 6; // ERROR_INVALID_HANDLE

    // The tree as a test arranges and inspects it: files by full path, and the folders that
    // exist. What a test puts here counts as on disk.
    TTree Files;
    std::set<std::wstring> Folders;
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
    void CutPowerAtCall(std::size_t N) {
        FKillAt = N;
        FCutPower = true;
    }
    // Ends a killed process as the system does: its handles close, and what it marked for
    // deletion goes (after a power cut: the tree as it was on disk, nothing closed). The tree
    // then takes calls again.
    void Revive() {
        if (FCutPower) {
            Normalize();
            Files.clear();
            for (const auto& [path, file] : FDurableNames) {
                TFile& kept = Files[path] = file;
                const auto data = FDurableData.find(file.Id);
                // Never flushed: its bytes were only ever in memory.
                kept.Data = data == FDurableData.end() ? std::string() : data->second;
            }
        } else {
            for (const auto& [handle, open] : FOpen)
                if (open.DeleteOnClose)
                    Files.erase(open.Path);
            FNamesChanged = true;
        }
        FOpen.clear();
        FKillAt = std::numeric_limits<std::size_t>::max();
        FKilled = false;
        FCutPower = false;
        FCallCount = 0;
        FFaults.clear();
        FOpFaults.clear();
        FOpCounts.clear();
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
    std::uint64_t Slept() const { return FSlept; }

    TFsStatus OpenFolder(const std::wstring& Path, TFsHandle& Result,
                         std::wstring& FinalPath) override {
        if (const auto status = Begin(TOp::OpenFolder, Path); status != Fs::Success)
            return status;
        const std::wstring folder = WithoutSeparator(Path);
        if (IsHeld(folder))
            return Fs::SharingViolation;
        if (!Folders.contains(folder))
            return Folders.contains(std::wstring(FolderOf(folder))) ? Fs::FileNotFound
                                                                    : Fs::PathNotFound;
        FinalPath = L"\\\\?\\" + folder;
        Result = Hand(folder, true);
        return Fs::Success;
    }

    TFsStatus OpenExclusive(const std::wstring& Path, const std::wstring&, TFsHandle& Result,
                            Fs::TFacts& Facts) override {
        if (const auto status = Begin(TOp::OpenExclusive, Path); status != Fs::Success)
            return status;
        if (IsHeld(Path) || IsOpen(Path))
            return Fs::SharingViolation;
        if (!Folders.contains(std::wstring(FolderOf(Path))))
            return Fs::PathNotFound;
        const auto file = Files.find(Path);
        if (file == Files.end())
            return Fs::FileNotFound;
        // As Windows answers a request to write a read-only file or to open a folder as a file.
        Facts = {file->second.Directory, file->second.ReadOnly, file->second.Link};
        if (!OpensAnything && (file->second.ReadOnly || file->second.Directory))
            return Fs::AccessDenied;
        Result = Hand(Path, false);
        return Fs::Success;
    }

    TFsStatus CreateNew(const std::wstring& Path, TFsHandle& Result) override {
        if (const auto status = Begin(TOp::CreateNew, Path); status != Fs::Success)
            return status;
        if (!Folders.contains(std::wstring(FolderOf(Path))))
            return Fs::PathNotFound;
        if (Files.contains(Path))
            return Fs::FileExists;
        Files[Path] = {};
        Files[Path].Id = ++FLastId;
        FNamesChanged = true;
        Result = Hand(Path, false);
        return Fs::Success;
    }

    TFsStatus Read(TFsHandle File, std::span<std::uint8_t> Buffer, std::size_t& Got) override {
        if (const auto status = Begin(TOp::Read, PathOf(File)); status != Fs::Success)
            return status;
        const auto open = FOpen.find(File);
        if (open == FOpen.end() || open->second.Folder)
            return InvalidHandle;
        const auto at = Files.find(open->second.Path);
        if (at == Files.end())
            return InvalidHandle;
        const std::string& data = at->second.Data;
        Got = std::min(Buffer.size(), data.size() - std::min(data.size(), open->second.At));
        if (Got != 0)
            std::memcpy(Buffer.data(), data.data() + open->second.At, Got);
        open->second.At += Got;
        return Fs::Success;
    }

    TFsStatus Write(TFsHandle File, std::span<const std::uint8_t> Data) override {
        const auto open = FOpen.find(File);
        if (const auto status = Begin(TOp::Write, PathOf(File)); status != Fs::Success)
            return status;
        if (open == FOpen.end() || open->second.Folder)
            return InvalidHandle;
        if (Data.size() > Capacity || Used() > Capacity - Data.size())
            return Fs::DiskFull;
        // In one piece: tests build without the optimizer, and byte by byte took most of their
        // time.
        Files[open->second.Path].Data.append(reinterpret_cast<const char*>(Data.data()),
                                             Data.size());
        return Fs::Success;
    }

    // Commits the folder's entries as they are now, and File's bytes.
    TFsStatus Flush(TFsHandle File) override {
        if (const auto status = Begin(TOp::Flush, PathOf(File)); status != Fs::Success)
            return status;
        const auto open = FOpen.find(File);
        if (open == FOpen.end())
            return InvalidHandle;
        const auto at = Files.find(open->second.Path);
        if (!open->second.Folder && at != Files.end())
            FDurableData[at->second.Id] = at->second.Data;
        if (!FNamesChanged)
            return Fs::Success;
        FNamesChanged = false;
        FDurableNames.clear();
        for (const auto& [path, file] : Files) {
            TFile& kept = FDurableNames[path] = TFile{{}, file.ReadOnly, file.Directory, file.Link};
            kept.Id = file.Id;
        }
        return Fs::Success;
    }

    TFsStatus Rename(TFsHandle File, const std::wstring& NewPath) override {
        if (const auto status = Begin(TOp::Rename, PathOf(File) + L" -> " + NewPath);
            status != Fs::Success)
            return status;
        const auto open = FOpen.find(File);
        if (const auto status = Movable(open); status != Fs::Success)
            return status;
        if (Files.contains(NewPath))
            return Fs::AlreadyExists;
        if (FolderOf(NewPath) != FolderOf(open->second.Path))
            return 17; // ERROR_NOT_SAME_DEVICE: the update never moves a file elsewhere
        auto node = Files.extract(open->second.Path);
        node.key() = NewPath;
        Files.insert(std::move(node));
        open->second.Path = NewPath;
        FNamesChanged = true;
        return Fs::Success;
    }

    TFsStatus Delete(TFsHandle File) override {
        if (const auto status = Begin(TOp::Delete, PathOf(File)); status != Fs::Success)
            return status;
        const auto open = FOpen.find(File);
        if (const auto status = Movable(open); status != Fs::Success)
            return status;
        open->second.DeleteOnClose = true;
        return Fs::Success;
    }

    // A close that fails still gives the handle up, as CloseHandle does.
    TFsStatus Close(TFsHandle File) override {
        const auto status = Begin(TOp::Close, PathOf(File));
        if (FKilled)
            return status;
        const auto open = FOpen.find(File);
        if (open == FOpen.end())
            return InvalidHandle;
        if (open->second.DeleteOnClose) {
            Files.erase(open->second.Path);
            FNamesChanged = true;
        }
        FOpen.erase(open);
        return status;
    }

    // Folder with or without its trailing separator, as Windows takes it.
    TFsStatus List(const std::wstring& Folder, std::vector<std::wstring>& Names) override {
        if (const auto status = Begin(TOp::List, Folder); status != Fs::Success)
            return status;
        const std::wstring folder = WithoutSeparator(Folder);
        if (!Folders.contains(folder))
            return Fs::PathNotFound;
        Names.clear();
        for (const auto& [path, file] : Files)
            if (FolderOf(path) == folder)
                Names.emplace_back(FileNameOf(path));
        return Fs::Success;
    }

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
    void Normalize() {
        for (auto& [path, file] : Files)
            if (file.Id == 0) {
                file.Id = ++FLastId;
                FDurableNames[path] = TFile{{}, file.ReadOnly, file.Directory, file.Link};
                FDurableNames[path].Id = file.Id;
                FDurableData[file.Id] = file.Data;
            }
    }

    // Counts and logs the call; its injected fault, if any, or Success.
    TFsStatus Begin(TOp Op, const std::wstring& What) {
        Normalize();
        if (Logging)
            FCalls.push_back(std::string(OpNames[static_cast<int>(Op)]) + " " + ToUtf8(What));
        const std::size_t call = FCallCount++;
        if (call >= FKillAt)
            FKilled = true;
        if (FKilled)
            return Fs::AccessDenied;
        const auto fault = FFaults.find(call);
        if (fault != FFaults.end())
            return fault->second;
        const auto opFault = FOpFaults.find({Op, FOpCounts[Op]++});
        return opFault == FOpFaults.end() ? Fs::Success : opFault->second;
    }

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
    bool IsOpen(const std::wstring& Path) const {
        for (const auto& [handle, open] : FOpen)
            if (open.Path == Path)
                return true;
        return false;
    }
    std::wstring PathOf(TFsHandle File) const {
        const auto open = FOpen.find(File);
        return open == FOpen.end() ? L"<closed>" : open->second.Path;
    }
    std::size_t Used() const {
        std::size_t used = 0;
        for (const auto& [path, file] : Files)
            used += file.Data.size();
        return used;
    }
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
    std::map<std::wstring, std::uint64_t> FHolds;
    std::size_t FKillAt = std::numeric_limits<std::size_t>::max();
    bool FKilled = false;
    bool FCutPower = false;
    std::size_t FCallCount = 0;
    std::vector<std::string> FCalls;
    std::uintptr_t FLastHandle = 0x100;
    std::uint64_t FLastId = 0;
    std::uint64_t FRandom = 0;
    std::uint64_t FNow = 1000;
    std::uint64_t FSlept = 0;
};
