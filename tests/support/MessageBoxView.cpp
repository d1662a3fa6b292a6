/*
 * Walks the visible children of a box in z-order and sorts them by window class into the box's
 * text, its icon and its buttons.
 */
#include "tests/support/MessageBoxView.h"

#include "classlib/text/win32/Utf16.h"

namespace msgbox {

TMessageBoxView ReadMessageBox(HWND Box) {
    TMessageBoxView view;
    for (HWND c = GetWindow(Box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c))
            continue;
        wchar_t cls[32] = {};
        GetClassNameW(c, cls, 32);
        if (_wcsicmp(cls, L"Static") == 0) {
            // An icon Static counts only if it really holds an icon; among text Statics the last
            // non-empty one wins.
            if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                view.HasIcon = view.HasIcon || SendMessageW(c, STM_GETICON, 0, 0) != 0;
            else if (!WindowText(c).empty())
                view.Text = WindowText(c);
        } else if (_wcsicmp(cls, L"Button") == 0) {
            // Both lists are pushed together, so the same index names the same button in each.
            view.Buttons.push_back(WindowText(c));
            view.ButtonWindows.push_back(c);
        }
    }
    return view;
}

} // namespace msgbox
