/*
 * Finds and drives this process's own windows by polling. Wait and WaitGone check every 20 ms, up
 * to 500 times. Child searches a parent's descendants by text, and Press posts clicks. TUser runs
 * the user's steps on a second thread while the test's thread keeps handling messages until those
 * steps finish.
 */
#include "tests/support/OwnWindows.h"

#include "classlib/text/win32/Utf16.h"

namespace ownwindows {

namespace {

struct TSearch {
    std::wstring Caption;
    HWND Not;
    HWND Found;
};

BOOL CALLBACK MatchTopLevel(HWND h, LPARAM p) {
    auto& search = *reinterpret_cast<TSearch*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // The window must belong to this process, differ from Not and be visible, and an empty Caption
    // matches any text.
    if (pid == GetCurrentProcessId() && h != search.Not && IsWindowVisible(h) &&
        (search.Caption.empty() || search.Caption == Text(h))) {
        search.Found = h;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK MatchChild(HWND h, LPARAM p) {
    auto& search = *reinterpret_cast<TSearch*>(p);
    // Visibility is ignored here; the first child in enumeration order whose text matches exactly
    // wins.
    if (Text(h) == search.Caption) {
        search.Found = h;
        return FALSE;
    }
    return TRUE;
}

// Windows come and go with no event to wait on: look in short steps, up to 10 s.
constexpr int Steps = 500;
constexpr DWORD StepMs = 20;

} // namespace

HWND Wait(const std::wstring& Caption, HWND Not) {
    TSearch search{Caption, Not, nullptr};
    for (int i = 0; i < Steps && !search.Found; ++i) {
        EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
        if (!search.Found)
            Sleep(StepMs);
    }
    return search.Found;
}

bool WaitGone(HWND Window) {
    for (int i = 0; i < Steps; ++i) {
        // A destroyed window and a hidden one both count as gone.
        if (!IsWindow(Window) || !IsWindowVisible(Window))
            return true;
        Sleep(StepMs);
    }
    return false;
}

std::wstring Text(HWND Window) {
    return WindowText(Window);
}

HWND Child(HWND Parent, const std::wstring& Text_) {
    TSearch search{Text_, nullptr, nullptr};
    EnumChildWindows(Parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

void Press(HWND Button) {
    PostMessageW(Button, BM_CLICK, 0, 0);
}
void Press(HWND Dialog, int Id) {
    Press(GetDlgItem(Dialog, Id));
}

void Sync(HWND Window) {
    // When Window belongs to the calling thread, the send calls its procedure directly.
    SendMessageW(Window, WM_NULL, 0, 0);
}

TUser::TUser(std::function<void()> Steps)
    : FDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)), FThread([this, Steps] {
          Steps();
          SetEvent(FDone);
      }) {}

TUser::~TUser() {
    // This wakes on the event or on any queued input, and each wake drains the queue, so the user
    // thread's sends get answered and it can finish.
    while (MsgWaitForMultipleObjects(1, &FDone, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Joined only after the event is set, and FDone is closed after the join because the thread
    // still sets it.
    FThread.join();
    CloseHandle(FDone);
}

} // namespace ownwindows
