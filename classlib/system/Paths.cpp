/*
 * Wide-path string helpers: joining, splitting at the last "\" or "/", and a strict check that a
 * folder is a drive or share path. None of them touches the file system.
 */
#include "classlib/system/Paths.h"

#include <algorithm>

namespace {
constexpr std::wstring_view Separators = L"\\/";
}

bool EndsWithPathDelimiter(std::wstring_view Path) {
    return !Path.empty() && (Path.back() == L'\\' || Path.back() == L'/');
}

std::wstring JoinPath(std::wstring_view Folder, std::wstring_view Name) {
    std::wstring path(Folder);
    if (!Folder.empty() && !EndsWithPathDelimiter(Folder))
        path += L'\\';
    path += Name;
    return path;
}

std::wstring_view FileNameOf(std::wstring_view Path) {
    const auto at = Path.find_last_of(Separators);
    // "C:\a\b.txt" gives "b.txt", "C:\a\" gives "", and a path with no separator is all name.
    return at == std::wstring_view::npos ? Path : Path.substr(at + 1);
}

std::wstring_view FolderOf(std::wstring_view Path) {
    const auto at = Path.find_last_of(Separators);
    // "C:\a\b.txt" gives "C:\a", "C:\b.txt" gives "C:" without its backslash, and a bare name
    // gives "".
    return at == std::wstring_view::npos ? std::wstring_view() : Path.substr(0, at);
}

bool IsFullyQualifiedFolder(std::wstring_view Path) {
    std::wstring_view rest;
    std::size_t leading = 0; // names that must be there before the folder's own: a share's two
    if (Path.size() >= 3 &&
        ((Path[0] >= L'A' && Path[0] <= L'Z') || (Path[0] >= L'a' && Path[0] <= L'z')) &&
        Path[1] == L':' && Path[2] == L'\\') {
        rest = Path.substr(3);
    } else if (Path.starts_with(L"\\\\")) {
        rest = Path.substr(2);
        leading = 2;
    } else {
        return false;
    }
    if (rest.ends_with(L'\\'))
        rest.remove_suffix(1);
    if (rest.empty())
        return leading == 0; // a drive's root, but not "\\" alone
    std::size_t names = 0;
    // The loop runs up to rest.size(), so the name after the last "\" is checked too.
    // "\\srv\share" counts 2 names and passes, while "\\srv" counts 1 and fails.
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find(L'\\', at), rest.size());
        const std::wstring_view name = rest.substr(at, end - at);
        if (name.empty() || name == L"." || name == L".." || name.back() == L' ' ||
            name.back() == L'.')
            return false;
        for (const wchar_t c : name)
            if (c < 0x20 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos)
                return false;
        ++names;
        at = end + 1;
    }
    return names >= leading;
}
