/*
 * An in-memory file tree that stands in for the file system backend: every call first passes
 * Begin, which counts and logs it and may answer an injected fault or a kill, then acts on Files
 * (the live tree) and FOpen (open handles). What would survive a power cut is kept apart:
 * FDurableNames holds the entries as of the last name commit, and FDurableData holds each file's
 * bytes, keyed by Id, as of that file's last flush. Revive rebuilds Files from these two after a
 * cut. FLazyWritten can first let one uncommitted change from Pending reach disk anyway.
 */
#include "testkit/FileSystemDouble.h"

#include <cstring>

// Compares Fold of each character up to the shorter length, then puts the shorter string first;
// two names are equal under this order only when they have the same length and every pair of
// characters folds alike.
bool TFileSystemDouble::TNoCase::operator()(const std::wstring& A, const std::wstring& B) const {
    const wchar_t* a = A.data();
    const wchar_t* b = B.data();
    const std::size_t n = A.size() < B.size() ? A.size() : B.size();
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x < y;
    }
    return A.size() < B.size();
}

// Lists by file Id what differs between the live tree and the entries on disk: (Id, live path) for
// a file that is new or renamed since the last commit, then (Id, empty) for one on disk that no
// longer lives. For example, Id 3 renamed from "a" to "b" gives (3, "b"), and Id 5 deleted gives
// (5, "").
std::vector<std::pair<std::uint64_t, std::wstring>> TFileSystemDouble::Pending() const {
    std::map<std::uint64_t, std::wstring> live, durable;
    for (const auto& [path, file] : Files)
        live[file.Id] = path;
    for (const auto& [path, file] : FDurableNames)
        durable[file.Id] = path;
    std::vector<std::pair<std::uint64_t, std::wstring>> pending;
    for (const auto& [id, path] : live)
        if (!durable.contains(id) || durable[id] != path)
            pending.emplace_back(id, path);
    for (const auto& [id, path] : durable)
        if (!live.contains(id))
            pending.emplace_back(id, L"");
    return pending;
}

std::size_t TFileSystemDouble::PendingEntries() {
    // Run first so that files a test placed count as on disk and not as pending.
    Normalize();
    return Pending().size();
}

void TFileSystemDouble::Revive() {
    if (FCutPower) {
        Normalize();
        const auto pending = Pending();
        // An FLazyWritten at or past the pending count applies nothing, so the cut keeps only what
        // was committed.
        if (FLazyWritten < pending.size()) {
            const std::uint64_t id = pending[FLazyWritten].first;
            const std::wstring& path = pending[FLazyWritten].second;
            // Drops the file's old entry by Id first, so it cannot end up on disk under both its
            // old and new names; an empty path leaves it removed.
            std::erase_if(FDurableNames, [&](const auto& E) { return E.second.Id == id; });
            if (!path.empty())
                FDurableNames[path] = Meta(Files.at(path));
        }
        FLazyWritten = NoEntry;
        Files.clear();
        for (const auto& [path, file] : FDurableNames) {
            TFile& kept = Files[path] = file;
            const auto data = FDurableData.find(file.Id);
            // Never flushed: its bytes were only ever in memory.
            kept.Data = data == FDurableData.end() ? std::string() : data->second;
        }
    } else {
        // A killed process: the system closes its handles, so every file marked for deletion goes,
        // and the name change waits for the next commit.
        for (const auto& [handle, open] : FOpen)
            if (open.DeleteOnClose)
                Files.erase(open.Path);
        FNamesChanged = true;
    }
    // Clears the kill, the faults and the counts, so call numbering for FailCall and FailNth
    // starts again at 0.
    FOpen.clear();
    FKillAt = std::numeric_limits<std::size_t>::max();
    FKilled = false;
    FCutPower = false;
    FCallCount = 0;
    FFaults.clear();
    FOpFaults.clear();
    FOpCounts.clear();
}

TFsStatus TFileSystemDouble::OpenFolder(const std::wstring& Path, TFsHandle& Result) {
    if (const auto status = Begin(TOp::OpenFolder, Path); status != Fs::Success)
        return status;
    const std::wstring folder = WithoutSeparator(Path);
    if (IsHeld(folder))
        return Fs::SharingViolation;
    if (!Folders.contains(folder))
        return Folders.contains(std::wstring(FolderOf(folder))) ? Fs::FileNotFound
                                                                : Fs::PathNotFound;
    Result = Hand(folder, true);
    return Fs::Success;
}

TFsStatus TFileSystemDouble::OpenExclusive(TFsHandle Folder, const std::wstring& Name,
                                           TFsHandle& Result, Fs::TFacts& Facts) {
    const std::wstring path = Under(Folder, Name);
    if (const auto status = Begin(TOp::OpenExclusive, path); status != Fs::Success)
        return status;
    // Begin has already counted and logged the call, so a bad handle or name still uses up a call
    // number.
    if (path.empty())
        return InvalidHandle;
    if (!Folders.contains(std::wstring(FolderOf(path))))
        return Fs::PathNotFound;
    auto file = Files.find(path);
    if (file == Files.end())
        return Fs::FileNotFound;
    // A link opens the file it leads to, as Wine opens what a Unix link names.
    std::wstring opened = path;
    // A link whose target name is missing answers FileNotFound rather than opening the link entry
    // itself.
    if (file->second.Link && !file->second.LinkTo.empty()) {
        const auto to = Files.find(file->second.LinkTo);
        if (to == Files.end())
            return Fs::FileNotFound;
        opened = to->first;
    }
    // Both the name asked for and the file it leads to must be free of holds and other handles.
    if (IsHeld(path) || IsOpen(path) || IsHeld(opened) || IsOpen(opened))
        return Fs::SharingViolation;
    // As Windows answers a request to write a read-only file or to open a folder as a file.
    Facts = {file->second.Directory, file->second.ReadOnly, file->second.Link,
             OurOwners.contains(Files[opened].Owner)};
    if (!OpensAnything && (file->second.ReadOnly || file->second.Directory))
        return Fs::AccessDenied;
    Result = Hand(opened, false);
    return Fs::Success;
}

TFsStatus TFileSystemDouble::CreateNew(TFsHandle Folder, const std::wstring& Name,
                                       TFsHandle& Result) {
    const std::wstring path = Under(Folder, Name);
    if (const auto status = Begin(TOp::CreateNew, path); status != Fs::Success)
        return status;
    if (path.empty())
        return InvalidHandle;
    if (!Folders.contains(std::wstring(FolderOf(path))))
        return Fs::PathNotFound;
    if (Files.contains(path))
        return Fs::FileExists;
    // A fresh entry gets the next Id, so bytes flushed later are stored under a key no other file
    // uses.
    TFile& file = Files[path];
    file.Owner = Creator;
    file.Id = ++FLastId;
    FNamesChanged = true;
    Result = Hand(path, false);
    return Fs::Success;
}

TFsStatus TFileSystemDouble::Read(TFsHandle File, std::span<std::uint8_t> Buffer,
                                  std::size_t& Got) {
    if (const auto status = Begin(TOp::Read, PathOf(File)); status != Fs::Success)
        return status;
    const auto open = FOpen.find(File);
    if (open == FOpen.end() || open->second.Folder)
        return InvalidHandle;
    const auto at = Files.find(open->second.Path);
    if (at == Files.end())
        return InvalidHandle;
    const std::string& data = at->second.Data;
    // The inner min keeps the subtraction from wrapping when At is past the end: with 10 bytes, At
    // 8 and a 4-byte buffer, Got is 2; with At 12, Got is 0.
    Got = std::min(Buffer.size(), data.size() - std::min(data.size(), open->second.At));
    if (Got != 0)
        std::memcpy(Buffer.data(), data.data() + open->second.At, Got);
    open->second.At += Got;
    return Fs::Success;
}

TFsStatus TFileSystemDouble::Write(TFsHandle File, std::span<const std::uint8_t> Data) {
    const auto open = FOpen.find(File);
    if (const auto status = Begin(TOp::Write, PathOf(File)); status != Fs::Success)
        return status;
    if (open == FOpen.end() || open->second.Folder)
        return InvalidHandle;
    // Written so that neither side can overflow: a request larger than Capacity is refused before
    // Capacity - size is formed.
    if (Data.size() > Capacity || Used() > Capacity - Data.size())
        return Fs::DiskFull;
    // In one piece: tests build without the optimizer, and byte by byte took most of their
    // time.
    Files[open->second.Path].Data.append(reinterpret_cast<const char*>(Data.data()), Data.size());
    return Fs::Success;
}

TFsStatus TFileSystemDouble::Flush(TFsHandle File) {
    if (const auto status = Begin(TOp::Flush, PathOf(File)); status != Fs::Success)
        return status;
    const auto open = FOpen.find(File);
    if (open == FOpen.end())
        return InvalidHandle;
    // Flushing a folder, or any file under Journal, commits the entries of the whole tree.
    if (open->second.Folder || Durability == TDurability::Journal) {
        CommitNames();
    }
    const auto at = Files.find(open->second.Path);
    if (open->second.Folder || at == Files.end())
        return Fs::Success;
    FDurableData[at->second.Id] = at->second.Data;
    // Under NoJournal a file flush makes only that file's own entry durable, at its current path.
    if (Durability == TDurability::NoJournal) {
        std::erase_if(FDurableNames, [&](const auto& E) { return E.second.Id == at->second.Id; });
        FDurableNames[at->first] = Meta(at->second);
    }
    return Fs::Success;
}

TFsStatus TFileSystemDouble::Rename(TFsHandle File, TFsHandle Folder, const std::wstring& NewName) {
    const std::wstring path = Under(Folder, NewName);
    if (const auto status = Begin(TOp::Rename, PathOf(File) + L" -> " + path);
        status != Fs::Success)
        return status;
    const auto open = FOpen.find(File);
    if (const auto status = Movable(open); status != Fs::Success)
        return status;
    if (path.empty())
        return InvalidHandle;
    // Never replaces: an existing name answers AlreadyExists.
    if (Files.contains(path))
        return Fs::AlreadyExists;
    // Moving the map node keeps the TFile and its Id, so the file's durable bytes still belong to
    // it under the new name.
    auto node = Files.extract(open->second.Path);
    node.key() = path;
    Files.insert(std::move(node));
    open->second.Path = path;
    FNamesChanged = true;
    return Fs::Success;
}

TFsStatus TFileSystemDouble::Delete(TFsHandle File) {
    if (const auto status = Begin(TOp::Delete, PathOf(File)); status != Fs::Success)
        return status;
    const auto open = FOpen.find(File);
    if (const auto status = Movable(open); status != Fs::Success)
        return status;
    // Only marks the file; it leaves the tree when its handle closes, or when Revive ends a killed
    // process.
    open->second.DeleteOnClose = true;
    return Fs::Success;
}

TFsStatus TFileSystemDouble::Close(TFsHandle File) {
    const auto status = Begin(TOp::Close, PathOf(File));
    // A killed process changes nothing, and the handle stays in FOpen for Revive.
    if (FKilled)
        return status;
    const auto open = FOpen.find(File);
    if (open == FOpen.end())
        return InvalidHandle;
    if (open->second.DeleteOnClose) {
        Files.erase(open->second.Path);
        FNamesChanged = true;
    }
    // The handle is given up even when Begin injected a failure, whose status is still returned.
    FOpen.erase(open);
    return status;
}

TFsStatus TFileSystemDouble::List(TFsHandle Folder, std::vector<std::wstring>& Names) {
    const auto open = FOpen.find(Folder);
    const std::wstring folder = open == FOpen.end() ? L"<closed>" : open->second.Path;
    if (const auto status = Begin(TOp::List, folder); status != Fs::Success)
        return status;
    if (open == FOpen.end() || !open->second.Folder)
        return InvalidHandle;
    if (!Folders.contains(folder))
        return Fs::PathNotFound;
    Names.clear();
    for (const auto& [path, file] : Files)
        if (FolderOf(path) == folder)
            Names.emplace_back(FileNameOf(path));
    return Fs::Success;
}

void TFileSystemDouble::Normalize() {
    for (auto& [path, file] : Files)
        if (file.Id == 0) {
            file.Id = ++FLastId;
            FDurableNames[path] = Meta(file);
            FDurableData[file.Id] = file.Data;
        }
}

TFsStatus TFileSystemDouble::Begin(TOp Op, const std::wstring& What) {
    Normalize();
    if (Logging)
        FCalls.push_back(std::string(OpNames[static_cast<int>(Op)]) + " " + ToUtf8(What));
    const std::size_t call = FCallCount++;
    // A kill is checked before injected faults, so from FKillAt on every call answers
    // AccessDenied. A call answered by FailCall returns before the per-kind counter rises, so it
    // is not counted for FailNth.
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

std::wstring TFileSystemDouble::Under(TFsHandle Folder, const std::wstring& Name) const {
    const auto open = FOpen.find(Folder);
    // A closed or non-folder handle, an empty name, or a name holding \, / or : gives an empty
    // path, so a name can never reach outside its folder.
    if (open == FOpen.end() || !open->second.Folder || Name.empty() ||
        Name.find_first_of(L"\\/:") != std::wstring::npos)
        return {};
    return open->second.Path + L"\\" + Name;
}

void TFileSystemDouble::CommitNames() {
    // Without a change since the last commit, the entries on disk stay as they are.
    if (!FNamesChanged)
        return;
    FNamesChanged = false;
    FDurableNames.clear();
    for (const auto& [path, file] : Files)
        FDurableNames[path] = Meta(file);
}

bool TFileSystemDouble::IsOpen(const std::wstring& Path) const {
    for (const auto& [handle, open] : FOpen)
        if (!TNoCase()(open.Path, Path) && !TNoCase()(Path, open.Path))
            return true;
    return false;
}

// Sums the bytes of every live file, including bytes not yet flushed, for the Capacity check in
// Write.
std::size_t TFileSystemDouble::Used() const {
    std::size_t used = 0;
    for (const auto& [path, file] : Files)
        used += file.Data.size();
    return used;
}
