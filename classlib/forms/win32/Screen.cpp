#include "classlib/forms/win32/Screen.h"

#include "classlib/forms/Scaling.h"

namespace {
TScreen TheScreen;
}

TScreen* Screen = &TheScreen;

int TScreen::Width() const {
    return GetSystemMetrics(SM_CXSCREEN);
}
int TScreen::Height() const {
    return GetSystemMetrics(SM_CYSCREEN);
}

TWaitCursor::TWaitCursor() : FBefore(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}

TWaitCursor::~TWaitCursor() {
    SetCursor(static_cast<HCURSOR>(FBefore));
}

int PixelsPerInchOf(HWND Window) {
    // Looked up rather than imported: Windows 7 and 8 have no GetDpiForWindow, and an import
    // they lack would keep the program from starting there.
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(Window))
            return static_cast<int>(dpi);
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : DesignPixelsPerInch;
}
