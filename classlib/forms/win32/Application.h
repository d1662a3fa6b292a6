// TApplication, with the global Application: the forms it owns, the message loop, the hidden
// window that carries the taskbar button, message boxes and the standard exception display.
// Win32 only.
#pragma once

#include <memory>
#include <string>

#include "classlib/forms/win32/Form.h"

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    // Constructs a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& Reference) {
        auto form = std::make_unique<T>(this);
        Reference = form.get();
        if (!FMainForm)
            FMainForm = form.get();
        InsertComponent(std::move(form)).AfterConstruction();
    }
    // Shows the main form and handles messages until the application is told to end.
    void Run();
    // Handles every message waiting in the thread's queue, then returns.
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // A system message box owned by the program's active window (else the main form when shown,
    // else the application's window), with the program's other windows disabled while it is up.
    // The owner is active again once it is answered.
    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);
    // The same for texts that are not the program's own (an exception's message may name a
    // path), and so are wide.
    int MessageBox(const std::wstring& Text, const std::wstring& Caption, unsigned Flags);
    // The standard exception display: error icon, one OK, the title as caption, the message
    // with "." appended when its last character sorts above ".".
    void ShowException(const Exception& E);

    // The executable's file name up to its first dot, lower-cased after its first character.
    const std::wstring& Title();
    TForm* MainForm() const { return FMainForm; }
    // The hidden window that owns the forms and carries the taskbar button.
    HWND Handle();

    // One message from the queue, waiting for it; false once the application is to end.
    bool HandleMessage();

private:
    void Dispatch(MSG& Msg);
    HWND MessageBoxOwner();
    static LRESULT CALLBACK AppWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    std::wstring FTitle;
    TWindowHandle FHandle;
};

extern TApplication* Application;
