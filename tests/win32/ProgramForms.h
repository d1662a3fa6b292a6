// The program's two forms in this process, created once and as the program creates them (the
// main window first, reading the record, then the dialog), for the tests that work them here.
#pragma once

#include "classlib/forms/win32/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

inline void CreateProgramForms() {
    if (Form1)
        return;
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->CreateForm(Form3);
}

// A child's rectangle in its parent's client area.
inline RECT ClientBoundsOf(HWND Child) {
    RECT r{};
    GetWindowRect(Child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(Child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}
