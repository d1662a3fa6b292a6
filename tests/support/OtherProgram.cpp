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
        return FALSE;
    }
    return TRUE;
}

constexpr DWORD TimeoutMs = 20000;

} // namespace

TOtherProgram::TOtherProgram() : FInfo(testfiles::StartHostProgram(OTHER_PROGRAM_EXE)) {
    // Idle once its window is shown and its loop waits for input.
    WaitForInputIdle(FInfo.hProcess, TimeoutMs);
    TSearch search{FInfo.dwProcessId, nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    FWindow = search.Found;
    if (!FWindow) {
        TerminateProcess(FInfo.hProcess, 99);
        CloseHandle(FInfo.hThread);
        CloseHandle(FInfo.hProcess);
        throw std::runtime_error("the other program shows no window");
    }
}

TOtherProgram::~TOtherProgram() {
    PostMessageW(FWindow, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(FInfo.hProcess, TimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(FInfo.hProcess, 99);
        WaitForSingleObject(FInfo.hProcess, TimeoutMs);
    }
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
}

} // namespace otherprogram
