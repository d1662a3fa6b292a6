// What a modal loop or a message box needs of the thread's other windows: TDisabledTaskWindows
// disables them for its lifetime. Win32 only.
#pragma once

#include <vector>

#include <windows.h>

// Disables the thread's visible, enabled windows other than Except for its lifetime, as a modal
// loop needs: the user can reach nothing but the modal window.
class TDisabledTaskWindows {
public:
    explicit TDisabledTaskWindows(HWND Except) : FExcept(Except) {
        EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(this));
        for (HWND w : FWindows)
            EnableWindow(w, FALSE);
    }
    ~TDisabledTaskWindows() {
        for (HWND w : FWindows)
            if (IsWindow(w))
                EnableWindow(w, TRUE);
    }
    TDisabledTaskWindows(const TDisabledTaskWindows&) = delete;
    TDisabledTaskWindows& operator=(const TDisabledTaskWindows&) = delete;

private:
    static BOOL CALLBACK Collect(HWND Window, LPARAM Self) {
        auto* self = reinterpret_cast<TDisabledTaskWindows*>(Self);
        if (Window != self->FExcept && IsWindowVisible(Window) && IsWindowEnabled(Window))
            self->FWindows.push_back(Window);
        return TRUE;
    }

    HWND FExcept;
    std::vector<HWND> FWindows;
};
