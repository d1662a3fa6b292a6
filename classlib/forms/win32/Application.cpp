/*
 * Runs the program's one application object: a static TApplication, reached through the
 * Application pointer, owns the forms and drives the thread's message loop. It also creates, on
 * first use, a hidden window of zero size that carries the taskbar button. Run shows the main form
 * and pulls messages through HandleMessage until a WM_QUIT, posted by Terminate, sets FTerminated;
 * ProcessMessages drains the queue without waiting. Message boxes all go through the wide overload
 * with a chosen owner, and the constructor routes the exception display to ShowException.
 */
#include "classlib/forms/win32/Application.h"

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/forms/win32/Modality.h"
#include "classlib/text/win32/Utf16.h"

namespace {
const wchar_t ApplicationClassName[] = L"TApplication";
TApplication TheApplication;
} // namespace

TApplication* Application = &TheApplication;

TApplication::TApplication() : TComponent(nullptr) {
    SetExceptionDisplay([](const Exception& E) { Application->ShowException(E); });
}

TApplication::~TApplication() {
    // Forms go before the hidden window that owns them, so none outlives its owner window.
    DestroyComponents();
    FHandle.Reset();
}

void TApplication::Initialize() {
    Handle();
}

const std::wstring& TApplication::Title() {
    if (FTitle.empty()) {
        std::wstring path(MAX_PATH, L'\0');
        // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles
        // until the path fits.
        for (;;) {
            const DWORD n =
                GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);
        }
        // With no separator, npos + 1 wraps to 0 and the whole path is kept; for
        // C:\Bin\MyTool.Setup.exe the name becomes MyTool, then Mytool.
        std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
        name = name.substr(0, name.find(L'.'));
        if (name.size() > 1)
            CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
        // An empty result leaves FTitle empty, so the name is worked out again on the next call.
        FTitle = std::move(name);
    }
    return FTitle;
}

HWND TApplication::Handle() {
    if (!FHandle) {
        RegisterWindowClass(ApplicationClassName, &AppWndProc, MainIcon(), nullptr);
        // Placed at the screen's centre with zero width and height, so the window shows no area of
        // its own.
        HWND window =
            CreateWindowExW(0, ApplicationClassName, Title().c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
                            0, nullptr, nullptr, HInstance(), nullptr);
        if (!window)
            throw Exception(L"ウィンドウを作成できません");
        FHandle.Reset(window);
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(MainIcon()));
    }
    return FHandle.Get();
}

LRESULT CALLBACK TApplication::AppWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    try {
        switch (Msg) {
        case WM_GETMINMAXINFO: {
            // The window only carries the taskbar button: it keeps its size of nothing.
            auto* info = reinterpret_cast<MINMAXINFO*>(LParam);
            info->ptMinTrackSize = POINT{0, 0};
            return 0;
        }
        case WM_CLOSE:
            // Closing from the taskbar closes the main form instead, and returning 0 keeps
            // DefWindowProcW from destroying the hidden window.
            if (Application->MainForm())
                Application->MainForm()->Close();
            return 0;
        default:
            break;
        }
    } catch (...) {
        HandleException();
        return 0;
    }
    return DefWindowProcW(Window, Msg, WParam, LParam);
}

void TApplication::Dispatch(MSG& Msg) {
    // Only root windows that are forms owned directly by the application go through
    // IsDialogMessageW; a message it consumes must not be translated or dispatched again.
    const HWND root = Msg.hwnd ? GetAncestor(Msg.hwnd, GA_ROOT) : nullptr;
    // Tab, Enter and the arrow keys move between and press a form's controls.
    if (FindComponentByHandle<TForm>(*this, root) && IsDialogMessageW(root, &Msg))
        return;
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
}

bool TApplication::HandleMessage() {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT and -1 on failure; either one ends the loop in Run.
    if (got == 0 || got == -1) {
        FTerminated = true;
        return false;
    }
    Dispatch(msg);
    return true;
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is removed from the queue here, so the flag is the only record of it left for
        // Run or HandleMessage's callers.
        if (msg.message == WM_QUIT) {
            FTerminated = true;
            break;
        }
        Dispatch(msg);
    }
}

void TApplication::Run() {
    if (FMainForm)
        FMainForm->Show();
    while (!FTerminated)
        HandleMessage();
}

void TApplication::Terminate() {
    // Only posts WM_QUIT; Run ends once the message loop retrieves it.
    PostQuitMessage(0);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
    return MessageBox(ToWide(Text), ToWide(Caption), Flags);
}

int TApplication::MessageBox(const std::wstring& Text, const std::wstring& Caption,
                             unsigned Flags) {
    const HWND owner = MessageBoxOwner();
    // The owner stays enabled: MessageBoxW disables it and enables it again before the box goes,
    // so that the system activates the owner, not another program's window.
    TDisabledTaskWindows disabled(owner);
    return ::MessageBoxW(owner, Text.c_str(), Caption.c_str(), Flags);
}

HWND TApplication::MessageBoxOwner() {
    // Only ever a window of this thread.
    const HWND active = GetActiveWindow();
    // A hidden active window is passed over; the main form is used only when shown and enabled,
    // and Handle() creates the application window if it does not exist yet.
    if (active && IsWindowVisible(active))
        return active;
    if (FMainForm && FMainForm->Visible() && IsWindowEnabled(FMainForm->Handle()))
        return FMainForm->Handle();
    return Handle();
}

void TApplication::ShowException(const Exception& E) {
    MessageBox(ExceptionDisplayText(E.Message()), Title(), MB_OK | MB_ICONSTOP);
}
