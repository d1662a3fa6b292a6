/*
 * Gives the Wine tests real files and folders, and reaches the Unix side for what Windows calls
 * cannot do there. RunUnix starts /bin/sh through Wine and learns of its end from a marker file
 * the shell writes last. UnixPath maps a Windows path to Wine's Unix one, and the link, ownership
 * and mode helpers build shell commands from such paths. TempFolder makes a uniquely named folder
 * and removes it through RemoveTree, then through a Unix rm for whatever Wine could not see.
 * Counter is shared by RunUnix and TempFolder, so their names never repeat within one process.
 */
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "classlib/text/Unicode.h"

namespace testfiles {

namespace {
// Incremented atomically on each use, so two threads of one process never get the same number for
// a marker or folder name.
std::atomic<unsigned> Counter{0};
}

// Wine starts a Unix program as it starts a Windows one, but cannot tell when it ends: the command
// leaves a mark that is waited for, bounded.
void RunUnix(const std::string& Command) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring mark = std::wstring(temp) + L"unix-done-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(Counter++);
    // One argument for the shell, quoted as Windows splits a command line: an inner quote as \".
    std::string script = Command + "; : > \"" + UnixPath(mark) + "\"";
    // Each double quote in the script becomes \" inside one outer pair of quotes, so Windows-style
    // splitting of the command line hands sh the whole script as its single argument.
    std::string quoted = "\"";
    for (const char c : script)
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    const std::string line = "/bin/sh -c " + quoted + "\"";
    // One UTF-16 unit per UTF-8 byte plus a terminator is always enough; the count returned for
    // length -1 includes that terminator, so it stays inside the string that CreateProcessW may
    // write to.
    std::wstring wide(line.size() + 1, L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, line.c_str(), -1, wide.data(), static_cast<int>(wide.size()))));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION info{};
    // Z:\bin\sh is the shell's path seen through Wine's Z: drive; both handles are closed at once
    // because the end is learned from the marker, not from the process.
    if (!CreateProcessW(L"Z:\\bin\\sh", wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &info))
        throw std::runtime_error("cannot start " + Command);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // Polls every 5 ms for up to 10 s. The script joins the marker with ';', so the marker appears
    // even when Command fails, and a failing Command does not throw here.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (GetFileAttributesW(mark.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() >= deadline)
            throw std::runtime_error("no end of " + Command);
        Sleep(5);
    }
    // Removed so that finished runs leave no markers behind in the temp folder.
    DeleteFileW(mark.c_str());
}

// wine_get_unix_file_name is looked up at run time; when kernel32 has no such export the process
// is not under Wine and this throws.
std::string UnixPath(const std::wstring& Path) {
    using TUnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        throw std::runtime_error("not under Wine: no Unix links to plant");
    char* name = unixName(Path.c_str());
    if (!name)
        throw std::runtime_error("no Unix path for " + ToUtf8(Path));
    std::string out = name;
    // The returned name is on the process heap; it is copied into out before it is freed.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Tries base + Name + "-pid-counter" until CreateDirectoryW succeeds: a name already taken only
// moves the counter on, and any other failure throws. E.g. Name t, pid 4242, counter 5 gives
// %TEMP%\t-4242-5. Parent is concatenated as given, so it needs its trailing backslash.
TempFolder::TempFolder(const std::wstring& Name, const std::wstring& Parent) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = Parent.empty() ? std::wstring(temp) : Parent;
    for (;;) {
        FPath = base + Name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(Counter++);
        if (CreateDirectoryW(FPath.c_str(), nullptr))
            break;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create test folder " + ToUtf8(FPath));
    }
}

TempFolder::~TempFolder() {
    RemoveTree(FPath);
    // Wine cannot see, and so cannot remove, a link planted there that leads nowhere.
    if (GetFileAttributesW(FPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A destructor must not throw, so a failing UnixPath or shell is swallowed and the folder
        // may then stay behind.
        try {
            RunUnix("rm -rf \"" + UnixPath(FPath) + "\"");
        } catch (const std::exception&) {
        }
    }
}

bool Exists(const std::wstring& Path) {
    return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sizes the buffer with GetFileSizeEx and reads it in one call; an empty file skips ReadFile, and
// a short read throws. FILE_SHARE_WRITE lets a file that another process holds open for writing
// still be read.
Bytes ReadAll(const std::wstring& Path) {
    HANDLE h = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + ToUtf8(Path));
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    Bytes data(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    const BOOL ok =
        data.empty() || ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(h);
    if (!ok || (!data.empty() && got != data.size()))
        throw std::runtime_error("cannot read " + ToUtf8(Path));
    return data;
}

// CREATE_ALWAYS truncates an existing file. Empty Data skips WriteFile and leaves put at 0, which
// matches its size; a short write throws.
void WriteAll(const std::wstring& Path, const Bytes& Data) {
    HANDLE h = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + ToUtf8(Path));
    DWORD put = 0;
    const BOOL ok =
        Data.empty() || WriteFile(h, Data.data(), static_cast<DWORD>(Data.size()), &put, nullptr);
    CloseHandle(h);
    if (!ok || put != Data.size())
        throw std::runtime_error("cannot write " + ToUtf8(Path));
}

void SetReadOnly(const std::wstring& Path, bool ReadOnly) {
    // Clearing sets FILE_ATTRIBUTE_NORMAL, which drops every other attribute as well, not just
    // read-only.
    SetFileAttributesW(Path.c_str(), ReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

// A missing or unreadable folder gives an empty list rather than an exception; the sort makes the
// order independent of the file system.
std::vector<std::wstring> List(const std::wstring& Folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((Folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Depth first, so each folder is already empty when RemoveDirectoryW runs. Files lose read-only
// before DeleteFileW, which refuses read-only files; every failure is ignored, and a path that
// does not exist returns at once.
void RemoveTree(const std::wstring& Path) {
    const std::wstring& wide = Path;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const auto& name : List(Path))
            RemoveTree(Path + L"\\" + name);
        RemoveDirectoryW(wide.c_str());
    } else {
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide.c_str());
    }
}

// The link is made from the Unix side. It is checked only when Target exists, because Wine lists a
// dangling link not at all.
void PlantSymbolicLink(const std::wstring& Link, const std::wstring& Target) {
    RunUnix("ln -s \"" + UnixPath(Target) + "\" \"" + UnixPath(Link) + "\"");
    // Wine lists a link only when what it leads to exists; then it must be there.
    if (Exists(Target)) {
        // The text after the last backslash of Link is the name searched for in the listing of its
        // parent folder.
        const auto at = Link.find_last_of(L'\\');
        const auto names = List(Link.substr(0, at));
        if (std::find(names.begin(), names.end(), Link.substr(at + 1)) == names.end())
            throw std::runtime_error("no link planted at " + ToUtf8(Link));
    }
}

// The && chain stops at the id test unless the shell runs as root, leaving the file unchanged.
// Since RunUnix reports no exit status, the result is the owner that Windows security reports
// afterwards: true only for the anonymous SID.
bool GiveToAnotherAccount(const std::wstring& Path) {
    const std::string file = "\"" + UnixPath(Path) + "\"";
    RunUnix("[ \"$(id -u)\" = 0 ] && chmod 666 " + file + " && chown 65534 " + file);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool given = owner && IsWellKnownSid(owner, WinAnonymousSid);
    // The owner SID points into the descriptor, so it is read before the descriptor is freed.
    LocalFree(descriptor);
    return given;
}

// Move and link run in one shell command, with no Windows call between them. Success is judged by
// MovedTo existing afterwards, because the shell's status cannot be seen.
void SwapForSymbolicLink(const std::wstring& Folder, const std::wstring& MovedTo,
                         const std::wstring& Target) {
    const std::string folder = UnixPath(Folder);
    RunUnix("mv \"" + folder + "\" \"" + UnixPath(MovedTo) + "\" && ln -s \"" + UnixPath(Target) +
            "\" \"" + folder + "\"");
    if (!Exists(MovedTo))
        throw std::runtime_error("cannot swap " + ToUtf8(Folder));
}

void SetUnixMode(const std::wstring& Path, const std::string& Mode) {
    RunUnix("chmod " + Mode + " \"" + UnixPath(Path) + "\"");
}

void PlantHardLink(const std::wstring& Link, const std::wstring& Target) {
    if (!CreateHardLinkW(Link.c_str(), Target.c_str(), nullptr))
        throw std::runtime_error("cannot plant a hard link at " + ToUtf8(Link));
}

std::wstring HostPath(const std::string& UnixPath) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, UnixPath.data(),
                                      static_cast<int>(UnixPath.size()), nullptr, 0);
    std::wstring path(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, UnixPath.data(), static_cast<int>(UnixPath.size()), path.data(),
                        n);
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + path;
}

namespace {
// The limited token linked to this process's elevated one, as a primary token; null when there
// is none.
HANDLE LimitedToken() {
    // Returns null when the process token has no linked token, since GetTokenInformation then
    // fails, or when the duplicate fails. The linked token is duplicated as a primary token, the
    // kind CreateProcessAsUserW takes.
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own))
        return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    HANDLE primary = nullptr;
    if (GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
        DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                         TokenPrimary, &primary);
        CloseHandle(linked.LinkedToken);
    }
    CloseHandle(own);
    return primary;
}
} // namespace

PROCESS_INFORMATION StartHostProgram(const std::string& UnixPath, const std::wstring& Arguments,
                                     bool Limited) {
    const std::wstring path = HostPath(UnixPath);
    // The quoted program path is the first word of the command line, so Windows splitting keeps
    // any spaces inside it; Arguments are appended exactly as given.
    std::wstring command = L"\"" + path + L"\"";
    if (!Arguments.empty())
        command += L" " + Arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION info{};
    // Whether limited or not, on success the caller owns both handles in the returned info; the
    // token is closed here in either case.
    if (Limited) {
        HANDLE token = LimitedToken();
        if (!token)
            throw std::runtime_error("no limited token to start " + UnixPath + " with");
        const BOOL started = CreateProcessAsUserW(token, path.c_str(), command.data(), nullptr,
                                                  nullptr, FALSE, 0, nullptr, nullptr, &si, &info);
        CloseHandle(token);
        if (!started)
            throw std::runtime_error("cannot start " + UnixPath + " limited");
        return info;
    }
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &info))
        throw std::runtime_error("cannot start " + UnixPath);
    return info;
}

} // namespace testfiles
