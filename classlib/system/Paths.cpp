#include "classlib/system/Paths.h"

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
    return at == std::wstring_view::npos ? Path : Path.substr(at + 1);
}

std::wstring_view FolderOf(std::wstring_view Path) {
    const auto at = Path.find_last_of(Separators);
    return at == std::wstring_view::npos ? std::wstring_view() : Path.substr(0, at);
}
