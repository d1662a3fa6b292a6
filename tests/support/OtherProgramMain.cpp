// Another program with a window of its own: the tests start it beside the program's windows to
// see that closing a box or a modal form brings the program's own window back, not this one.
// It shows one top-level window, counts the times it is activated (WM_APP answers the count),
// and ends when that window is closed.
#include <windows.h>

#include "tests/support/OtherProgram.h"

namespace {

LRESULT Activations = 0;

LRESULT CALLBACK WindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_ACTIVATE:
        if (LOWORD(WParam) != WA_INACTIVE)
            ++Activations;
        break;
    case otherprogram::QueryActivations:
        return Activations;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(Window, Msg, WParam, LParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"OtherProgram";
    if (!RegisterClassW(&wc))
        return 1;
    HWND window = CreateWindowExW(0, L"OtherProgram", L"Other program", WS_OVERLAPPEDWINDOW, 40, 40,
                                  400, 300, nullptr, nullptr, Instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
