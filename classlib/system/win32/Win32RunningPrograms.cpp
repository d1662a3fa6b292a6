#include "classlib/system/win32/Win32RunningPrograms.h"

#include <windows.h>

#include <restartmanager.h>
#include <tlhelp32.h>

#include <map>

namespace {

// The full path of a process's program file, or "" when it cannot be read (another user's
// process, a protected one). When Started is given, the process must have started then: an id
// the system has since given to another process is not that program.
std::wstring ImageOf(DWORD ProcessId, const FILETIME* Started) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ProcessId);
    if (!process)
        return L"";
    std::wstring path;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!Started || (GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                     CompareFileTime(&created, Started) == 0)) {
        std::wstring buffer(32768, L'\0');
        DWORD size = static_cast<DWORD>(buffer.size());
        if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size))
            path.assign(buffer.data(), size);
    }
    CloseHandle(process);
    return path;
}

using TTitles = std::map<DWORD, std::wstring>;

BOOL CALLBACK CollectTitle(HWND Window, LPARAM Titles) {
    auto& titles = *reinterpret_cast<TTitles*>(Titles);
    DWORD pid = 0;
    GetWindowThreadProcessId(Window, &pid);
    if (titles.contains(pid) || !IsWindowVisible(Window) || GetWindow(Window, GW_OWNER))
        return TRUE;
    wchar_t title[256] = {};
    if (GetWindowTextW(Window, title, 256) > 0)
        titles[pid] = title;
    return TRUE;
}

// The title of each process's first visible top-level window that has one and no owner: what a
// player sees of the program, and the name the task bar gives it.
TTitles WindowTitles() {
    TTitles titles;
    EnumWindows(&CollectTitle, reinterpret_cast<LPARAM>(&titles));
    return titles;
}

using TRmStartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using TRmRegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT,
                                            LPCWSTR*);
using TRmGetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
using TRmEndSession = DWORD(WINAPI*)(DWORD);

template <class F>
F Function(HMODULE Module, const char* Name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}

} // namespace

std::vector<TRunningProgram> TWin32ProgramSource::Using(const std::wstring& File) {
    std::vector<TRunningProgram> found;
    // By its full path in the system folder: rstrtmgr.dll is no KnownDLL, and a DLL of that
    // name beside a downloaded updater must never be the one loaded.
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return found;
    const std::wstring path = std::wstring(system, length) + L"\\rstrtmgr.dll";
    HMODULE rm = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!rm)
        return found;
    const auto start = Function<TRmStartSession>(rm, "RmStartSession");
    const auto registerResources = Function<TRmRegisterResources>(rm, "RmRegisterResources");
    const auto getList = Function<TRmGetList>(rm, "RmGetList");
    const auto end = Function<TRmEndSession>(rm, "RmEndSession");
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start && registerResources && getList && end && start(&session, 0, key) == ERROR_SUCCESS) {
        LPCWSTR files[] = {File.c_str()};
        if (registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
            std::vector<RM_PROCESS_INFO> info;
            for (int attempt = 0; attempt < 4; ++attempt) {
                UINT needed = 0;
                UINT count = static_cast<UINT>(info.size());
                DWORD reasons = 0;
                const DWORD status = getList(session, &needed, &count,
                                             info.empty() ? nullptr : info.data(), &reasons);
                if (status == ERROR_SUCCESS) {
                    info.resize(count);
                    break;
                }
                info.clear();
                if (status != ERROR_MORE_DATA)
                    break;
                info.resize(needed); // the list may grow between the two calls: try again
            }
            for (const auto& p : info) {
                FILETIME started = p.Process.ProcessStartTime;
                found.push_back({p.Process.dwProcessId, p.strAppName,
                                 ImageOf(p.Process.dwProcessId, &started)});
            }
        }
        end(session);
    }
    FreeLibrary(rm);
    return found;
}

std::vector<TRunningProgram> TWin32ProgramSource::Processes() {
    std::vector<TRunningProgram> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    const auto titles = WindowTitles();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        const auto title = titles.find(entry.th32ProcessID);
        found.push_back({entry.th32ProcessID, title == titles.end() ? L"" : title->second,
                         ImageOf(entry.th32ProcessID, nullptr)});
    }
    CloseHandle(snapshot);
    return found;
}

std::uint32_t TWin32ProgramSource::OwnProcessId() {
    return GetCurrentProcessId();
}
