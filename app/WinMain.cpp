// WinMain: the single-instance guard, the forms in their order, the message loop, and the display
// of an exception that escapes start-up.
#include <windows.h>

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/forms/win32/Application.h"
#include "ui/Elevation.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

namespace {

// Held for the life of the process and never closed: the system closes it at exit, and until
// then every later copy finds the name taken.
HANDLE Mutex = nullptr;

// DLLs from the system folder only, never from the program's folder or the current one, where a
// downloaded updater often sits beside whatever else was downloaded. Looked up at run time:
// systems without the call keep their defaults rather than refusing to start.
void RestrictDllSearch() {
    using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set = kernel ? reinterpret_cast<TSetDefaultDllDirectories>(reinterpret_cast<void*>(
                                  GetProcAddress(kernel, "SetDefaultDllDirectories")))
                            : nullptr;
    if (set)
        set(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}

// An administrator runs the updater elevated, in a folder that any user may be able to write
// and that the current user's registry names: have the system refuse to follow a junction or
// link that was not made by an administrator. Looked up at run time: systems without the policy
// (older Windows, Wine) go on without it.
void EnforceRedirectionTrust() {
    using TSetProcessMitigationPolicy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set = kernel ? reinterpret_cast<TSetProcessMitigationPolicy>(reinterpret_cast<void*>(
                                  GetProcAddress(kernel, "SetProcessMitigationPolicy")))
                            : nullptr;
    if (!set)
        return;
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
    policy.EnforceRedirectionTrust = 1;
    set(ProcessRedirectionTrustPolicy, &policy, sizeof policy);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    EnforceRedirectionTrust();

    // Read before the guard: the copy a refused update starts as administrator must run even
    // where it finds the guard taken (see below).
    FolderArgument = AcceptedFolderArgument();

    Mutex = CreateMutexA(nullptr, TRUE, "QZV_SETUP");
    // Not 0: another copy holds the mutex, or an object of another kind holds the name. An
    // elevated copy started for a checked folder goes on all the same: the copy that started it
    // let go of the guard first and ends at once, but the guard may still be taken, by another
    // account's copy whose mutex this account may not open, or by a copy started in between.
    // That is safe: only the administrator's consent starts an elevated copy, it updates only a
    // folder that already holds the game's data, and two updates of one folder cannot interleave,
    // since each holds the folder and every target exclusively from its first look to its end;
    // the later one fails as on any file another program holds.
    if (GetLastError() != 0 && FolderArgument.empty())
        return 1;
    ReleaseSingleInstance = [] {
        ReleaseMutex(Mutex);
        CloseHandle(Mutex);
        Mutex = nullptr;
    };
    // Declined: this copy goes on, guarded again (a copy started in between keeps its own).
    TakeSingleInstance = [] { Mutex = CreateMutexA(nullptr, TRUE, "QZV_SETUP"); };

    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Form3);
        Application->Run();
    } catch (...) {
        HandleException();
    }
    if (Mutex)
        ReleaseMutex(Mutex);
    return 0;
}
