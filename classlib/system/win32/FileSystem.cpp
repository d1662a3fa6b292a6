/*
 * Path helpers: the existence checks read an entry's attributes, and ForceDirectories creates a
 * folder after first creating its missing parents recursively.
 */
#include "classlib/system/win32/FileSystem.h"

#include <windows.h>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"

namespace {

DWORD AttributesOf(const std::wstring& Name) {
    return GetFileAttributesW(Name.c_str());
}

bool IsFolder(const std::wstring& Path) {
    const DWORD a = GetFileAttributesW(Path.c_str());
    // Entries whose attributes cannot be read count as absent.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceWide(std::wstring Dir) {
    // "C:\" keeps its separator: without it, it names the drive's current folder.
    while (Dir.size() > 1 && (Dir.back() == L'\\' || Dir.back() == L'/') &&
           Dir[Dir.size() - 2] != L':')
        Dir.pop_back();
    if (IsFolder(Dir))
        return true;
    // For "C:\a\b" the parent found is "C:\a"; for "C:\a" it is "C:", made "C:\" below. For "C:\"
    // nothing is found, so the recursion stops.
    const auto at = Dir.find_last_of(L"\\/", Dir.size() - 2);
    if (at != std::wstring::npos && at > 0) {
        std::wstring parent = Dir.substr(0, at);
        if (parent.back() == L':')
            parent += L'\\';
        // A parent always shorter than Dir guarantees the recursion ends.
        if (parent.size() >= Dir.size() || !ForceWide(parent))
            return false;
    }
    // If CreateDirectoryW fails because the folder already exists, for instance when another
    // creator made it first, it still counts as success.
    return CreateDirectoryW(Dir.c_str(), nullptr) || IsFolder(Dir);
}

} // namespace

bool FileExists(const std::wstring& Name) {
    const DWORD a = AttributesOf(Name);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& Name) {
    const DWORD a = AttributesOf(Name);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::wstring& Dir) {
    if (Dir.empty())
        throw Exception(Messages::SCannotCreateDir);
    return ForceWide(Dir);
}
