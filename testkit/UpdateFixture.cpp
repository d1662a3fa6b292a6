/*
 * Judges trees of the file system double against an install's four targets by content. Name tests
 * classify paths as the update's own names, direct children of the folder or targets. The tree
 * checks then compare a Tree with an earlier Start, Before or Game snapshot, for the old and new
 * bytes of each target and for files that are not targets. Target names match without case through
 * TNoCase; InFolder matches the folder's spelling exactly.
 */
#include "testkit/UpdateFixture.h"

namespace updatefixture {

bool IsOurName(const std::wstring& Path) {
    // Both the path and each target are folded the same way. The hex check below expects the
    // folded digits to lie in 0 to 9 or a to f.
    const auto lower = [](std::wstring s) {
        for (auto& c : s)
            c = TFileSystemDouble::TNoCase::Fold(c);
        return s;
    };
    const std::wstring path = lower(Path);
    for (std::size_t i = 0; i < Count; ++i) {
        const std::wstring base = lower(Target(i)) + L".";
        // Exactly RandomDigits characters must lie between "<target>." and a four-character
        // suffix.
        if (path.size() != base.size() + Update::RandomDigits + 4 || !path.starts_with(base) ||
            !(path.ends_with(L".new") || path.ends_with(L".old") || path.ends_with(L".rec")))
            continue;
        bool hex = true;
        // A digit outside 0 to 9 and a to f rejects the name, as a wrong count of digits already
        // did through the length.
        for (std::size_t d = 0; d < Update::RandomDigits; ++d) {
            const wchar_t c = path[base.size() + d];
            hex = hex && ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'));
        }
        if (hex)
            return true;
    }
    return false;
}

bool InFolder(const std::wstring& Path) {
    // Only a direct child qualifies: no backslash may follow the one after the folder.
    return Path.size() > Folder.size() && Path.starts_with(Folder + L"\\") &&
           Path.find(L'\\', Folder.size() + 1) == std::wstring::npos;
}

bool IsTarget(const std::wstring& Path) {
    for (std::size_t i = 0; i < Count; ++i)
        if (!TFileSystemDouble::TNoCase()(Path, Target(i)) &&
            !TFileSystemDouble::TNoCase()(Target(i), Path))
            return true;
    return false;
}

std::size_t OursIn(const TTree& Tree, const TTree& Before) {
    std::size_t n = 0;
    for (const auto& [path, file] : Tree)
        n += !IsTarget(path) && !Before.contains(path);
    return n;
}

TSetState TargetsOf(const TTree& Tree, const TTree& Start) {
    bool old = true, fresh = true;
    for (std::size_t i = 0; i < Count; ++i) {
        const auto now = Tree.find(Target(i));
        const auto then = Start.find(Target(i));
        // A target absent from Start must still be absent; a present one must hold the same bytes.
        old = old &&
              (then == Start.end() ? now == Tree.end()
                                   : now != Tree.end() && now->second.Data == then->second.Data);
        // New needs all four targets present with their new bytes, and New is checked before Old.
        fresh = fresh && now != Tree.end() && now->second.Data == NewBytes(i);
    }
    return fresh ? TSetState::New : old ? TSetState::Old : TSetState::Mixed;
}

bool Kept(const TTree& Tree, const std::string& Bytes) {
    for (const auto& [path, file] : Tree)
        if (InFolder(path) && !file.Directory && file.Data == Bytes)
            return true;
    return false;
}

bool NothingLost(const TTree& Tree, const TTree& Start) {
    for (std::size_t i = 0; i < Count; ++i) {
        const auto then = Start.find(Target(i));
        // A target that Start lacked has no bytes to keep.
        if (then != Start.end() && !Kept(Tree, then->second.Data))
            return false;
    }
    return true;
}

bool NothingLostSince(const TTree& Tree, const TTree& Start, const TTree& Game) {
    for (std::size_t i = 0; i < Count; ++i) {
        const auto then = Game.find(Target(i));
        // Only bytes that Start still kept somewhere must survive into Tree.
        if (then != Game.end() && Kept(Start, then->second.Data) && !Kept(Tree, then->second.Data))
            return false;
    }
    return true;
}

bool TargetsHoldOnly(const TTree& Tree, const TTree& Start, bool Missing) {
    for (std::size_t i = 0; i < Count; ++i) {
        const auto now = Tree.find(Target(i));
        const auto then = Start.find(Target(i));
        // A missing target passes only if Start lacked it or Missing is set.
        if (now == Tree.end()) {
            if (then != Start.end() && !Missing)
                return false;
        } else if (now->second.Data != NewBytes(i) &&
                   (then == Start.end() || now->second.Data != then->second.Data)) {
            return false;
        }
    }
    return true;
}

bool OthersUntouched(const TTree& Tree, const TTree& Before) {
    for (const auto& [path, file] : Before) {
        if (IsTarget(path))
            continue;
        const auto now = Tree.find(path);
        // Comparing the found key with path also rejects an entry whose stored spelling differs
        // from Before's.
        if (now == Tree.end() || now->first != path || !(now->second == file))
            return false;
    }
    for (const auto& [path, file] : Tree)
        if (!Before.contains(path) && !IsTarget(path) && !(InFolder(path) && IsOurName(path)))
            return false;
    return true;
}

} // namespace updatefixture
