#include "classlib/forms/win32/Screen.h"

#include <windows.h>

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
