// A game install over the file system double, for the update's tests and its fuzzer: four
// targets holding their old bytes beside files that are not ours, the items that replace them,
// and the one oracle every schedule of kills, power cuts and failures is judged by.
#pragma once

#include "classlib/streams/Streams.h"
#include "payload/Update.h"
#include "testkit/FileSystemDouble.h"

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
// The start of every name of ours beside target I.
inline const std::wstring& OursPrefix(std::size_t I) {
    static const std::wstring Prefixes[] = {Target(0) + L".", Target(1) + L".", Target(2) + L".",
                                            Target(3) + L"."};
    return Prefixes[I];
}
inline std::string OldBytes(std::size_t I) {
    return std::string(1000 + I, static_cast<char>('a' + I));
}
inline std::string NewBytes(std::size_t I) {
    return std::string(3000 + 7 * I, static_cast<char>('N' + I));
}

// True when Path is "<target>.<16 lower-case hex digits>.new" or ".old" of one of the four
// targets and a plain file: what the update may have left, and may remove.
inline bool IsOurs(const std::wstring& Path, const TFileSystemDouble::TFile& File) {
    if (File.Link || File.Directory || File.ReadOnly)
        return false;
    for (std::size_t i = 0; i < Count; ++i) {
        const std::wstring& base = OursPrefix(i);
        if (Path.size() != base.size() + Update::RandomDigits + 4 || !Path.starts_with(base) ||
            !(Path.ends_with(L".new") || Path.ends_with(L".old")))
            continue;
        bool hex = true;
        for (std::size_t d = 0; d < Update::RandomDigits; ++d) {
            const wchar_t c = Path[base.size() + d];
            hex = hex && ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'));
        }
        if (hex)
            return true;
    }
    return false;
}

// How many files of ours Tree holds.
inline std::size_t OursIn(const TTree& Tree) {
    std::size_t n = 0;
    for (const auto& [path, file] : Tree)
        n += IsOurs(path, file);
    return n;
}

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
        TTree tree = Before;
        for (std::size_t i = 0; i < Count; ++i)
            tree[Target(i)] = {NewBytes(i)};
        return tree;
    }

    TFileSystemDouble Fs;
    std::vector<TUpdateItem> Items;
    TTree Before;
};

enum class TSetState { Old, New, Mixed };

// Old when every target holds its old bytes, New when every one holds its new bytes.
inline TSetState TargetsOf(const TTree& Tree) {
    bool old = true, fresh = true;
    for (std::size_t i = 0; i < Count; ++i) {
        const auto at = Tree.find(Target(i));
        old = old && at != Tree.end() && at->second.Data == OldBytes(i);
        fresh = fresh && at != Tree.end() && at->second.Data == NewBytes(i);
    }
    return fresh ? TSetState::New : old ? TSetState::Old : TSetState::Mixed;
}

// What the game holds once the next update's take-up has run, before it changes anything else:
// every target new (the killed update had swapped them all, its old files go), or every old file
// of ours back over its target when they lie beside the first targets (a swap cut short), and
// otherwise only over a target that is missing. Mixed when neither is the whole old or the whole
// new game: bytes are lost, or torn, or the take-up would split the set.
inline TSetState LogicalOf(const TTree& Tree) {
    if (TargetsOf(Tree) == TSetState::New)
        return TSetState::New;
    // Old files beside the first targets, and none beside a later one, are a swap to undo;
    // others are removed, the targets staying as they are.
    const TFileSystemDouble::TFile* aside[Count] = {};
    for (const auto& [path, file] : Tree)
        if (IsOurs(path, file) && path.ends_with(L".old"))
            for (std::size_t i = 0; i < Count; ++i)
                if (path.starts_with(OursPrefix(i)))
                    aside[i] = &file;
    std::size_t swapped = 0;
    while (swapped < Count && aside[swapped])
        ++swapped;
    bool cutShort = swapped > 0;
    for (std::size_t i = swapped; i < Count; ++i)
        cutShort = cutShort && !aside[i];
    TTree taken = Tree;
    for (std::size_t i = 0; i < Count; ++i)
        if (aside[i] && (cutShort || !Tree.contains(Target(i))))
            taken[Target(i)] = *aside[i];
    // An update over a game already new puts the new bytes aside as its old ones.
    return TargetsOf(taken);
}

// Everything in Tree that is not a target and not a file of ours, as it was in Before: nothing
// else, in the folder or outside it, is ever touched.
inline bool OthersUntouched(const TTree& Tree, const TTree& Before) {
    TTree others, before;
    for (const TTree* from : {&Tree, &Before})
        for (const auto& [path, file] : *from) {
            bool target = false;
            for (std::size_t i = 0; i < Count; ++i)
                target = target || path == Target(i);
            if (!target && !IsOurs(path, file))
                (from == &Tree ? others : before)[path] = file;
        }
    return others == before;
}

} // namespace updatefixture
