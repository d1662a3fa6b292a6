#include "ui/Elevation.h"

#include <windows.h>

#include <shellapi.h>

#include "classlib/system/Paths.h"
#include "ui/Unit3.h"

namespace {

std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return L"";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Text as CommandLineToArgvW reads it back as one argument: in quotes, with the backslashes
// before the closing quote doubled. A folder name holds no quote.
std::wstring Quoted(const std::wstring& Text) {
    std::wstring quoted = L"\"" + Text;
    for (auto at = Text.size(); at > 0 && Text[at - 1] == L'\\'; --at)
        quoted += L'\\';
    return quoted + L"\"";
}

bool SameText(const std::wstring& A, const std::wstring& B) {
    return CompareStringOrdinal(A.data(), static_cast<int>(A.size()), B.data(),
                                static_cast<int>(B.size()), TRUE) == CSTR_EQUAL;
}

// Where the system says Folder really lies, in the spelling of a path ("C:\...", "\\server\..."),
// or "" when it cannot tell.
std::wstring FinalPathOf(const std::wstring& Folder) {
    HANDLE dir = CreateFileW(Folder.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return L"";
    std::wstring path(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(dir, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(dir);
    if (n == 0 || n >= path.size())
        return L"";
    path.resize(n);
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\"))
        return path.substr(4);
    return path;
}

// Folder, which IsFullyQualifiedFolder accepted, is a folder that is no link, is reached through
// none, and holds the game's data file.
bool IsTheGamesFolder(std::wstring Folder) {
    if (Folder.size() > 3 && EndsWithPathDelimiter(Folder))
        Folder.pop_back();
    const DWORD attributes = GetFileAttributesW(Folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Wine shows a Unix link as a plain folder: only where it really lies tells. Where the
    // system cannot say (a RAM disk, a drive from DefineDosDevice), the attribute alone decides.
    std::wstring final = FinalPathOf(Folder);
    if (final.size() > 3 && EndsWithPathDelimiter(final))
        final.pop_back();
    if (!final.empty() && !SameText(final, Folder))
        return false;
    return HoldsGameData(Folder);
}

} // namespace

bool IsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL read =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

bool RunElevated(const std::wstring& Folder) {
    const std::wstring exe = OwnPath();
    const std::wstring arguments = Quoted(Folder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = exe.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    return !exe.empty() && ShellExecuteExW(&info);
}

std::wstring AcceptedFolderArgument() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return L"";
    std::wstring folder = count == 2 ? arguments[1] : L"";
    LocalFree(arguments);
    // An unelevated copy gains nothing from an argument it may take from anyone: it reads the
    // record as always.
    if (folder.empty() || !IsElevated() || !IsFullyQualifiedFolder(folder) ||
        !IsTheGamesFolder(folder))
        return L"";
    return EndsWithPathDelimiter(folder) ? folder : folder + L"\\";
}
