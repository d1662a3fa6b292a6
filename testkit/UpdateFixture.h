// A game install over the file system double, for the update's tests and its fuzzer: four
// targets holding their old bytes beside files that are not ours, the items that replace them,
// and the oracle every schedule of kills, power cuts and failures is judged by. The oracle knows
// each target's old and new bytes and nothing of how the update decides: it judges by content.
#pragma once

#include "classlib/streams/Streams.h"
#include "testkit/FileSystemDouble.h"
#include "update/Update.h"

#include <string>
#include <vector>

namespace updatefixture {

using TTree = TFileSystemDouble::TTree;

inline const std::wstring Folder = L"C:\\Game";
inline const std::wstring Names[] = {L"KALDOREN.EXE", L"mg_data.mbl", L"mg_data2.mbl",
                                     L"mg_gra3.mbl"};
inline constexpr std::size_t Count = 4;
// Outside the folder: nothing there may ever change.
inline const std::wstring Elsewhere = L"C:\\victim.bin";

inline const std::wstring& Target(std::size_t I) {
    static const std::wstring Targets[] = {Folder + L"\\" + Names[0], Folder + L"\\" + Names[1],
                                           Folder + L"\\" + Names[2], Folder + L"\\" + Names[3]};
    return Targets[I];
}
inline std::string OldBytes(std::size_t I) {
    return std::string(1000 + I, static_cast<char>('a' + I));
}
inline std::string NewBytes(std::size_t I) {
    return std::string(3000 + 7 * I, static_cast<char>('N' + I));
}

// True when Path is a name the update may create: "<target>.<16 hex digits>" and ".new", ".old"
// or ".rec", in any case. It says only which files may come and go; which bytes count, the
// oracle judges by content.
bool IsOurName(const std::wstring& Path);

bool InFolder(const std::wstring& Path);

bool IsTarget(const std::wstring& Path);

// How many files Tree holds that Before did not.
std::size_t OursIn(const TTree& Tree, const TTree& Before);

// An install of the old files beside a few files that are not ours; Items replace the four.
struct TInstall {
    TInstall() {
        Fs.Folders = {L"C:", Folder};
        for (std::size_t i = 0; i < Count; ++i) {
            Fs.Files[Target(i)] = {OldBytes(i)};
            const std::string bytes = NewBytes(i);
            Items.push_back({Target(i), Digest::Of(bytes.data(), bytes.size())});
        }
        // Not ours, though they look like it: none may be touched.
        for (const wchar_t* name :
             {L"save.dat", L"mg_data.mbl.bak", L"KALDOREN.EXE.updating",
              L"KALDOREN.EXE.0123456789ABCDEF.new", L"KALDOREN.EXE.0123456789abcde.old",
              L"mg_data.mbl.0123456789abcdef.tmp", L"KALDOREN.0123456789abcdef.new"})
            Fs.Files[Folder + L"\\" + name] = {"not ours"};
        Fs.Files[Elsewhere] = {"not in the folder"};
        Before = Fs.Files;
    }

    // Stage writes each item's new bytes in two pieces, the way a decoder writes blocks.
    void Apply(const TStager& Stage = WriteNew) { ApplyUpdate(Fs, Items, Stage); }
    static void WriteNew(std::size_t Index, TStream& NewFile) {
        const std::string bytes = NewBytes(Index);
        NewFile.WriteBuffer(bytes.data(), bytes.size() / 2);
        NewFile.WriteBuffer(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
    }

    // The tree after a complete update: the same names, the targets new.
    TTree Updated() const {
        TTree tree;
        for (const auto& [path, file] : Before)
            if (!IsTarget(path))
                tree[path] = file;
        for (std::size_t i = 0; i < Count; ++i)
            tree[Target(i)] = {NewBytes(i)};
        return tree;
    }

    // Whether Tree is the updated install, whoever the new targets belong to (an elevated run's
    // are the Administrators group's).
    bool IsUpdated(TTree Tree) const {
        for (std::size_t i = 0; i < Count; ++i)
            if (const auto at = Tree.find(Target(i)); at != Tree.end())
                at->second.Owner = TFileSystemDouble::TFile().Owner;
        return Tree == Updated();
    }

    TFileSystemDouble Fs;
    std::vector<TUpdateItem> Items;
    TTree Before;
};

enum class TSetState { Old, New, Mixed };

// Old when every target holds what it held in Start (a target Start did not hold is missing),
// New when every one holds its new bytes.
TSetState TargetsOf(const TTree& Tree, const TTree& Start);

// Whether some file in the folder holds exactly Bytes.
bool Kept(const TTree& Tree, const std::string& Bytes);

// Every target's bytes in Start still lie somewhere in the folder: nothing of the game as it
// was is lost.
bool NothingLost(const TTree& Tree, const TTree& Start);

// Of the bytes Game's targets held, those that Start still held somewhere Tree holds too: a run
// loses nothing that was there when it began.
bool NothingLostSince(const TTree& Tree, const TTree& Start, const TTree& Game);

// Every target holds what it held in Start, its new bytes, or (where Start had no such file,
// or Missing allows it) nothing: no other bytes, a planted file's least of all, ever reach it.
bool TargetsHoldOnly(const TTree& Tree, const TTree& Start, bool Missing = false);

// Everything in Before that is not a target is still there as it was, nothing outside the
// folder changed, and nothing new came but under our names.
bool OthersUntouched(const TTree& Tree, const TTree& Before);

} // namespace updatefixture
