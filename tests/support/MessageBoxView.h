// A message box as the user sees it: its text, whether it shows an icon, its buttons. The one
// reader of boxes that every Wine test uses.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace msgbox {

struct TMessageBoxView {
    std::wstring Text;
    bool HasIcon = false;
    std::vector<std::wstring> Buttons; // in the order the box lists them
    std::vector<HWND> ButtonWindows;
};

// Reads the visible children of Box: the Static that holds text, the one that shows an icon,
// and the buttons.
TMessageBoxView ReadMessageBox(HWND Box);

} // namespace msgbox
