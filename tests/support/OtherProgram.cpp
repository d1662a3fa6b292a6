/*
 * Starts the helper program and polls EnumWindows until a visible top-level window of its process
 * appears, the deadline passes or the process exits. If no window appears, the constructor kills
 * the process and throws. The destructor posts WM_CLOSE and terminates the process only if it has
 * not ended within the timeout.
 */
#include "tests/support/OtherProgram.h"

#include <stdexcept>

#include "tests/support/TestFiles.h"

namespace otherprogram {

namespace {

struct TSearch {
    DWORD ProcessId;
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND Window, LPARAM Search) {
    auto* search = reinterpret_cast<TSearch*>(Search);
    DWORD pid = 0;
    GetWindowThreadProcessId(Window, &pid);
    if (pid == search->ProcessId && IsWindowVisible(Window)) {
        search->Found = Window;
        // Returning FALSE stops EnumWindows at the first match.
        return FALSE;
    }
    return TRUE;
}

constexpr DWORD TimeoutMs = 20000;

} // namespace

TOtherProgram::TOtherProgram() : FInfo(testfiles::StartHostProgram(OTHER_PROGRAM_EXE)) {
    // Idle once its window is shown and its loop waits for input; Wine can say so a little
    // early, so look for the window itself too, bounded.
    WaitForInputIdle(FInfo.hProcess, TimeoutMs);
    TSearch search{FInfo.dwProcessId, nullptr};
    const ULONGLONG deadline = GetTickCount64() + TimeoutMs;
    for (;;) {
        EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
        // The 10 ms wait both paces the loop and ends it early once the process has exited, since
        // a dead process shows no window.
        if (search.Found || GetTickCount64() >= deadline ||
            WaitForSingleObject(FInfo.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    FWindow = search.Found;
    if (!FWindow) {
        // The handles are closed here because a throwing constructor means the destructor never
        // runs.
        TerminateProcess(FInfo.hProcess, 99);
        CloseHandle(FInfo.hThread);
        CloseHandle(FInfo.hProcess);
        throw std::runtime_error("the other program shows no window");
    }
}

TOtherProgram::~TOtherProgram() {
    PostMessageW(FWindow, WM_CLOSE, 0, 0);
    // It waits on the process, not the window, so the handles are closed only once it has ended.
    if (WaitForSingleObject(FInfo.hProcess, TimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(FInfo.hProcess, 99);
        WaitForSingleObject(FInfo.hProcess, TimeoutMs);
    }
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
}

} // namespace otherprogram
