// What the updater driver works the updater with: the game folder and the registry record a
// case starts from, the updater's process, its windows (found by class and caption, read,
// pressed, measured), screen pixels and screenshots. Nothing here knows the updater's code.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/text/win32/Utf16.h"
#include "payload/UpdateSet.h"
#include "tests/support/MessageBoxView.h"
#include "tests/support/TestFiles.h"

namespace e2e {

using testfiles::Bytes;

inline constexpr DWORD WindowTimeoutMs = 20000;
inline constexpr DWORD ExitTimeoutMs = 20000;

// The four game files, in the order the update writes them.
inline constexpr auto GameFiles = [] {
    std::array<const wchar_t*, UpdateSet.size()> names{};
    for (std::size_t i = 0; i < UpdateSet.size(); ++i)
        names[i] = UpdateSet[i].FileName;
    return names;
}();

// The build's stand-ins: what the update writes, and the old install it starts from.
Bytes NewFile(const std::wstring& Name);
Bytes OldFile(const std::wstring& Name);

// A game install of the old files in a folder of its own, removed afterwards. Subfolder, when
// given, is the path of the game's folder inside the private one ("Spiele\\Größe": any names
// folders can have).
class TGameFolder {
public:
    // Parent: where the private folder is made ("S:\\"), when not in the temp folder.
    explicit TGameFolder(const std::wstring& Subfolder = L"", const std::wstring& Parent = L"");
    // No trailing separator.
    const std::wstring& Path() const { return FPath; }
    std::wstring File(const std::wstring& Name) const { return FPath + L"\\" + Name; }
    // True when every game file holds exactly the new (or the old) content.
    bool Holds(const std::wstring& Name, bool New) const;

private:
    testfiles::TempFolder FRoot;
    std::wstring FPath;
};

// HKCU\Software\Pendravik\KALDOREN "GameDir". Each case states the record it starts from.
void ClearRecord();
void RecordGameDir(const std::wstring& Text);
void RecordGameDirAsNumber(DWORD Value);

// One run of the updater (the build's, or the file E2E_UPDATER_EXE names by its Unix path);
// killed if still running when the object goes.
class TUpdater {
public:
    TUpdater();
    // Another build of the updater, by its Unix path.
    explicit TUpdater(const std::string& UnixExe);
    // The build's updater with a command line's Arguments; Limited as a standard user runs it
    // (StartHostProgram).
    TUpdater(const std::wstring& Arguments, bool Limited);
    // A copy of the updater another one started: the newest updater process other than Not,
    // waited for; its process is null when none appears.
    static TUpdater StartedBy(const TUpdater& Not);
    TUpdater(TUpdater&& Other) noexcept;
    ~TUpdater();
    TUpdater(const TUpdater&) = delete;
    TUpdater& operator=(const TUpdater&) = delete;

    DWORD ProcessId() const { return FInfo.dwProcessId; }
    HANDLE Process() const { return FInfo.hProcess; }
    // The exit code, or STILL_ACTIVE after the timeout.
    DWORD WaitExit(DWORD TimeoutMs = ExitTimeoutMs) const;
    bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }

    // A visible top-level window of this process with that class and caption (UTF-16), waited
    // for; null when the process ends or the time is up first.
    HWND WaitWindow(const wchar_t* ClassName, const std::wstring& Caption,
                    DWORD TimeoutMs = WindowTimeoutMs) const;
    HWND WaitMainWindow() const;
    HWND WaitMessageBox(const std::wstring& Caption, DWORD TimeoutMs = WindowTimeoutMs) const;
    // Waits for Window to be gone or hidden, as a pressed box is once its modal loop has ended;
    // false when the time is up first. A message sent to the process after the press may be
    // handled before it (sent messages come first), so that alone does not show the box gone.
    bool WaitGone(HWND Window, DWORD TimeoutMs = WindowTimeoutMs) const;
    // Every visible top-level window of the process.
    std::vector<HWND> Windows() const;
    // The arguments it was started with, its program's name left out, as the program reads them.
    std::vector<std::wstring> Arguments() const;

private:
    explicit TUpdater(PROCESS_INFORMATION Info) : FInfo(Info) {}

    PROCESS_INFORMATION FInfo{};
};

using ::WindowText;
// Returns after Window's thread has handled everything sent before and has painted it.
void Settle(HWND Window);
// Waits up to Timeout for Window to be the foreground window: under Wine the X server's focus
// events arrive a moment after the windows have changed.
bool WaitForeground(HWND Window, DWORD TimeoutMs = 2000);

using msgbox::ReadMessageBox;
using msgbox::TMessageBoxView;
// Presses the box's button with that text ("OK").
void PressButton(HWND Box, const std::wstring& Text);
// Presses the box's button with that control identifier (IDOK): the system names its buttons in
// the user's language ("OK", "확인").
void PressButton(HWND Box, int Id);
// The child of Parent with that class (and caption, when given).
HWND FindChild(HWND Parent, const wchar_t* ClassName, const std::wstring& Caption = L"");
void Click(HWND Button);

// The density of the display, in dots per inch.
int DisplayPixelsPerInch();
RECT ScreenRect(HWND Window);
// The screen's pixel as 0xRRGGBB.
std::uint32_t ScreenPixel(int X, int Y);
// What the screen shows of Area, read at once: each pixel as ScreenPixel gives it.
class TScreenArea {
public:
    explicit TScreenArea(const RECT& Area);
    // X, Y relative to the area's top left; OffScreen where the area leaves the screen.
    std::uint32_t Pixel(int X, int Y) const;
    static constexpr std::uint32_t OffScreen = 0xFF000000;

private:
    RECT FArea;
    int FScreenWidth;
    int FScreenHeight;
    std::vector<std::uint32_t> FPixels;
};
// Saves what Window covers on screen as a BMP in the run's artifacts folder; returns its path.
std::wstring SaveScreenshot(HWND Window, const std::string& Name);

// UTF-16 of a Shift-JIS literal, for comparing with what windows show.
std::wstring Wide(const std::string& ShiftJis);

} // namespace e2e
