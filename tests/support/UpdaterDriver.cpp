/*
 * Drives the updater under test from outside and checks what it leaves behind. TGameFolder lays
 * out a private game folder filled with the old game files, and Holds compares a file there with
 * the build's old or new copy. TUpdater owns a started or found updater process: its destructor
 * ends one still running, and its Wait methods poll the process's visible windows by class and
 * caption, giving up early when the process ends. Free functions write the registry record, press
 * buttons, and read or save the screen in device pixels, for which DpiAware makes the process
 * DPI-aware during static initialisation.
 */
#include "tests/support/UpdaterDriver.h"
#include "tests/support/OwnWindows.h"

#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "classlib/text/ShiftJis.h"
#include "classlib/text/Unicode.h"
#include "classlib/text/win32/Utf16.h"

namespace e2e {

std::wstring Wide(const std::string& ShiftJis) {
    return ToWide(ShiftJis);
}

// New files come from STANDIN_DIR and old ones from OLD_GAME_DIR, both Unix paths of the build
// read through Z:; a missing file throws from ReadAll.
Bytes NewFile(const std::wstring& Name) {
    return testfiles::ReadAll(testfiles::HostPath(STANDIN_DIR) + L"\\" + Name);
}
Bytes OldFile(const std::wstring& Name) {
    return testfiles::ReadAll(testfiles::HostPath(OLD_GAME_DIR) + L"\\" + Name);
}

// FPath starts as FRoot.Path(), which relies on FRoot being initialised before FPath.
TGameFolder::TGameFolder(const std::wstring& Subfolder, const std::wstring& Parent)
    : FRoot(L"e2e", Parent), FPath(FRoot.Path()) {
    // Each folder on the way, made in turn.
    for (std::size_t at = 0; at < Subfolder.size();) {
        // Subfolder uses backslashes: "a\b" makes ...\a, then ...\a\b. When no backslash is left,
        // find returns npos and min turns it into the end. Each level is created fresh, so an
        // empty component or an existing folder makes CreateDirectoryW fail and throws.
        const std::size_t end = std::min(Subfolder.find(L'\\', at), Subfolder.size());
        FPath += L"\\" + Subfolder.substr(at, end - at);
        if (!CreateDirectoryW(FPath.c_str(), nullptr))
            throw std::runtime_error("cannot create " + ToUtf8(FPath));
        at = end + 1;
    }
    // Every name in GameFiles gets the old game's bytes, so a fresh folder answers Holds(name,
    // false) with true for each.
    for (const wchar_t* name : GameFiles)
        testfiles::WriteAll(File(name), OldFile(name));
}

// Compares the whole contents byte for byte; a file missing on either side throws rather than
// returning false.
bool TGameFolder::Holds(const std::wstring& Name, bool New) const {
    return testfiles::ReadAll(File(Name)) == (New ? NewFile(Name) : OldFile(Name));
}

namespace {
const wchar_t VendorKey[] = L"Software\\Pendravik";
const wchar_t RecordKey[] = L"Software\\Pendravik\\KALDOREN";

// Creates the key path as needed and writes GameDir with Type and Size passed through, so the same
// value can be planted as REG_SZ or REG_DWORD.
void SetRecord(DWORD Type, const void* Data, DWORD Size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RecordKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the record's key");
    const LONG status =
        RegSetValueExW(key, L"GameDir", 0, Type, static_cast<const BYTE*>(Data), Size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("cannot write the record");
}
} // namespace

void ClearRecord() {
    // RegDeleteTreeW removes the key's subkeys and values but leaves the key itself, which
    // RegDeleteKeyW then removes. Failures are ignored, so clearing an absent record does nothing.
    RegDeleteTreeW(HKEY_CURRENT_USER, VendorKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, VendorKey);
}

void RecordGameDir(const std::wstring& Text) {
    const std::wstring& text = Text;
    // Size counts the terminating null in bytes, e.g. C:\G (4 characters) gives (4 + 1) * 2 = 10.
    SetRecord(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void RecordGameDirAsNumber(DWORD Value) {
    SetRecord(REG_DWORD, &Value, sizeof(Value));
}

namespace {
// The build's updater, or the one E2E_UPDATER_EXE names by its Unix path (a signed copy).
std::string UpdaterPath() {
    // The first call returns the length including the terminator, or 0 when the variable is unset;
    // the second returns the length without it, so the resize drops the null.
    std::wstring unixPath(GetEnvironmentVariableW(L"E2E_UPDATER_EXE", nullptr, 0), L'\0');
    if (!unixPath.empty())
        unixPath.resize(GetEnvironmentVariableW(L"E2E_UPDATER_EXE", unixPath.data(),
                                                static_cast<DWORD>(unixPath.size())));
    return unixPath.empty() ? UPDATER_EXE : ToUtf8(unixPath);
}
} // namespace

TUpdater::TUpdater() : FInfo(testfiles::StartHostProgram(UpdaterPath())) {}
TUpdater::TUpdater(const std::string& UnixExe) : FInfo(testfiles::StartHostProgram(UnixExe)) {}
TUpdater::TUpdater(const std::wstring& Arguments, bool Limited)
    : FInfo(testfiles::StartHostProgram(UpdaterPath(), Arguments, Limited)) {}
// The moved-from object is left with null handles, so its destructor returns at once.
TUpdater::TUpdater(TUpdater&& Other) noexcept : FInfo(std::exchange(Other.FInfo, {})) {}

// Polls every 10 ms, up to WindowTimeoutMs, for a process named updater.exe other than Not; when
// several match, the last one listed is taken. If none can be opened in time, it returns an
// updater with null handles, whose destructor does nothing; hThread is always null.
TUpdater TUpdater::StartedBy(const TUpdater& Not) {
    const ULONGLONG deadline = GetTickCount64() + WindowTimeoutMs;
    for (;;) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        DWORD found = 0;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry))
            if (_wcsicmp(entry.szExeFile, L"updater.exe") == 0 &&
                entry.th32ProcessID != Not.ProcessId())
                found = entry.th32ProcessID;
        CloseHandle(snapshot);
        PROCESS_INFORMATION info{};
        if (found)
            info.hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, found);
        if (info.hProcess) {
            info.dwProcessId = found;
            return TUpdater(info);
        }
        if (GetTickCount64() >= deadline)
            return TUpdater(info);
        Sleep(10);
    }
}

// Reads the target's PEB to its process parameters, copies CommandLine.Length bytes (a count of
// bytes, not characters), splits them as Windows does and drops argv[0]. Any nonzero NTSTATUS or
// failed read throws; min keeps the first element in range when the count is 0.
std::vector<std::wstring> TUpdater::Arguments() const {
    // The command line as the process keeps it: in its parameters, which its environment block
    // names.
    using TQuery = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<TQuery>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!query || query(FInfo.hProcess, ProcessBasicInformation, &basic, sizeof basic, nullptr) ||
        !ReadProcessMemory(FInfo.hProcess, basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
        !ReadProcessMemory(FInfo.hProcess, peb.ProcessParameters, &parameters, sizeof parameters,
                           nullptr))
        throw std::runtime_error("cannot read the process's command line");
    std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(FInfo.hProcess, parameters.CommandLine.Buffer, line.data(),
                           parameters.CommandLine.Length, nullptr))
        throw std::runtime_error("cannot read the process's command line");
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> arguments(argv + std::min(count, 1), argv + count);
    LocalFree(argv);
    return arguments;
}

// A process still running is killed and given up to ExitTimeoutMs to end before both handles are
// closed.
TUpdater::~TUpdater() {
    if (!FInfo.hProcess)
        return;
    if (Running()) {
        TerminateProcess(FInfo.hProcess, 99);
        WaitForSingleObject(FInfo.hProcess, ExitTimeoutMs);
    }
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
}

// On timeout or a failed wait this returns STILL_ACTIVE, the same value GetExitCodeProcess reports
// for a process that has not ended.
DWORD TUpdater::WaitExit(DWORD TimeoutMs) const {
    if (WaitForSingleObject(FInfo.hProcess, TimeoutMs) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return code;
}

namespace {
struct TWindowQuery {
    DWORD ProcessId;
    std::vector<HWND> Found;
};

// Keeps only the visible top-level windows of the process; returning TRUE lets EnumWindows visit
// every one.
BOOL CALLBACK CollectWindow(HWND Window, LPARAM Query) {
    auto* q = reinterpret_cast<TWindowQuery*>(Query);
    DWORD pid = 0;
    GetWindowThreadProcessId(Window, &pid);
    if (pid == q->ProcessId && IsWindowVisible(Window))
        q->Found.push_back(Window);
    return TRUE;
}

// The class name is cut to 63 characters, so a longer one never compares equal to its full form.
std::wstring ClassOf(HWND Window) {
    wchar_t name[64] = {};
    GetClassNameW(Window, name, 64);
    return name;
}
} // namespace

std::vector<HWND> TUpdater::Windows() const {
    TWindowQuery q{FInfo.dwProcessId, {}};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&q));
    return q.Found;
}

// Class and caption must both match exactly. The 10 ms wait on the process handle is the poll's
// sleep and also ends it once the process has exited; null on timeout or exit.
HWND TUpdater::WaitWindow(const wchar_t* ClassName, const std::wstring& Caption,
                          DWORD TimeoutMs) const {
    const ULONGLONG deadline = GetTickCount64() + TimeoutMs;
    for (;;) {
        for (HWND w : Windows())
            if (ClassOf(w) == ClassName && WindowText(w) == Caption)
                return w;
        // Windows appear without an event to wait on: poll, but wake at once if the process
        // ends.
        if (GetTickCount64() >= deadline ||
            WaitForSingleObject(FInfo.hProcess, 10) == WAIT_OBJECT_0)
            return nullptr;
    }
}

// A window that still exists but is hidden counts as gone. After the deadline or the process's
// end, the answer is whether the window was destroyed.
bool TUpdater::WaitGone(HWND Window, DWORD TimeoutMs) const {
    const ULONGLONG deadline = GetTickCount64() + TimeoutMs;
    for (;;) {
        if (!IsWindow(Window) || !IsWindowVisible(Window))
            return true;
        // As in WaitWindow: no event to wait on, but a process that ends takes its windows.
        if (GetTickCount64() >= deadline ||
            WaitForSingleObject(FInfo.hProcess, 10) == WAIT_OBJECT_0)
            return !IsWindow(Window);
    }
}

HWND TUpdater::WaitMainWindow() const {
    HWND w = WaitWindow(L"TForm", Wide("アップデーター"));
    if (w)
        Settle(w);
    return w;
}

// #32770 is the dialog class that message boxes use.
HWND TUpdater::WaitMessageBox(const std::wstring& Caption, DWORD TimeoutMs) const {
    HWND w = WaitWindow(L"#32770", Caption, TimeoutMs);
    if (w)
        Settle(w);
    return w;
}

// Polls every 5 ms; false when the deadline passes first.
bool WaitForeground(HWND Window, DWORD TimeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + TimeoutMs;
    while (GetForegroundWindow() != Window)
        if (GetTickCount64() >= deadline)
            return false;
        else
            Sleep(5);
    return true;
}

// The first WM_NULL returns once the window's thread has handled what was queued before it; then
// the window, its frame and its children repaint at once, and the second WM_NULL waits for what
// that repaint queued. Each send gives up after 5 s, or at once on a hung thread.
void Settle(HWND Window) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(Window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    RedrawWindow(Window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    SendMessageTimeoutW(Window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

namespace {
struct TChildQuery {
    std::vector<HWND> Found;
};
BOOL CALLBACK CollectChild(HWND Window, LPARAM Query) {
    reinterpret_cast<TChildQuery*>(Query)->Found.push_back(Window);
    return TRUE;
}
std::vector<HWND> Children(HWND Parent) {
    TChildQuery q;
    EnumChildWindows(Parent, &CollectChild, reinterpret_cast<LPARAM>(&q));
    return q.Found;
}
} // namespace

// Searches every descendant in EnumChildWindows order, not just direct children. Class is compared
// case-insensitively and caption exactly, an empty Caption matches any, and the first match wins.
HWND FindChild(HWND Parent, const wchar_t* ClassName, const std::wstring& Caption) {
    for (HWND c : Children(Parent))
        if (_wcsicmp(ClassOf(c).c_str(), ClassName) == 0 &&
            (Caption.empty() || WindowText(c) == Caption))
            return c;
    return nullptr;
}

void Click(HWND Button) {
    ownwindows::Press(Button);
}

// Throws rather than returning, so a missing button fails the test here.
void PressButton(HWND Box, const std::wstring& Text) {
    HWND button = FindChild(Box, L"Button", Text);
    if (!button)
        throw std::runtime_error("no such button");
    Click(button);
}

// GetDlgItem looks only among Box's direct children, by control id.
void PressButton(HWND Box, int Id) {
    HWND button = GetDlgItem(Box, Id);
    if (!button)
        throw std::runtime_error("no button " + std::to_string(Id));
    Click(button);
}

int DisplayPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

RECT ScreenRect(HWND Window) {
    RECT r{};
    GetWindowRect(Window, &r);
    return r;
}

// COLORREF keeps red in its low byte; this repacks it as 0xRRGGBB, e.g. pure red 0x0000FF becomes
// 0xFF0000, the layout TScreenArea::Pixel returns.
std::uint32_t ScreenPixel(int X, int Y) {
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, X, Y);
    ReleaseDC(nullptr, screen);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

namespace {
// Copies what the screen shows of Area to Mem at 0, 0. Only the part on the screen: under Wine a
// copy that reaches beyond the screen copies nothing at all.
void CopyFromScreen(HDC Mem, HDC Screen, const RECT& Area) {
    // Example: Area {-10, 0, 90, 50} on a 1920-pixel-wide screen gives on = {0, 0, 90, 50}, copied
    // to 10, 0 in Mem, and the first 10 columns are not written. GdiFlush makes the copy complete
    // before the DIB's bits are read directly.
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT on{};
    if (IntersectRect(&on, &Area, &screen))
        BitBlt(Mem, on.left - Area.left, on.top - Area.top, on.right - on.left, on.bottom - on.top,
               Screen, on.left, on.top, SRCCOPY);
    GdiFlush();
}
} // namespace

// Takes one snapshot at construction. A negative height makes rows top-down, so pixel (X, Y) is at
// Y * w + X; the screen size is kept so that Pixel can tell which points were never copied.
TScreenArea::TScreenArea(const RECT& Area)
    : FArea(Area), FScreenWidth(GetSystemMetrics(SM_CXSCREEN)),
      FScreenHeight(GetSystemMetrics(SM_CYSCREEN)) {
    const int w = Area.right - Area.left;
    const int h = Area.bottom - Area.top;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    CopyFromScreen(mem, screen, Area);
    const auto* p = static_cast<const std::uint32_t*>(bits);
    FPixels.assign(p, p + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// Returns OffScreen for a point outside Area or off the screen, whose stored value came from no
// copy. Otherwise the alpha byte is masked off, leaving 0xRRGGBB; e.g. Area.left -10 with X 5
// gives x = -5, so OffScreen.
std::uint32_t TScreenArea::Pixel(int X, int Y) const {
    const int x = FArea.left + X;
    const int y = FArea.top + Y;
    if (x < 0 || y < 0 || x >= FScreenWidth || y >= FScreenHeight || X < 0 || Y < 0 ||
        X >= FArea.right - FArea.left || Y >= FArea.bottom - FArea.top)
        return OffScreen;
    const auto w = static_cast<std::size_t>(FArea.right - FArea.left);
    return FPixels[static_cast<std::size_t>(Y) * w + static_cast<std::size_t>(X)] & 0xFFFFFF;
}

namespace {
// The driver measures windows and reads the screen in the display's own pixels, whatever its
// density: on Windows a program that is not DPI-aware is handed coordinates and a screen
// scaled to 96 DPI. (Wine scales nothing for such a program.)
[[maybe_unused]] const bool DpiAware = [] {
    using TSetProcessDpiAwarenessContext = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time; where the function is missing, DpiAware stays false and nothing is
    // changed.
    const auto set = reinterpret_cast<TSetProcessDpiAwarenessContext>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    return set && set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))); // per monitor v2
}();

// Under the artifacts folder of WINE_ROOT, a Unix path read through Z:, when that variable is set,
// else under the temp folder; CreateDirectoryW failing because the folder exists is ignored.
std::wstring ArtifactsFolder() {
    wchar_t root[MAX_PATH] = {};
    std::wstring folder;
    if (GetEnvironmentVariableW(L"WINE_ROOT", root, MAX_PATH)) {
        folder = testfiles::HostPath(ToUtf8(root)) + L"\\artifacts";
    } else {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"artifacts";
    }
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}
} // namespace

std::wstring SaveScreenshot(HWND Window, const std::string& Name) {
    Settle(Window);
    const RECT r = ScreenRect(Window);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h; // bottom-up, as BMP files are
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    // 24-bit rows are padded to a multiple of 4 bytes, e.g. w = 101 gives 303 bytes, rounded up to
    // 304.
    const DWORD rowBytes = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(h);
    bi.bmiHeader.biSizeImage = imageBytes;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    // Wine hands a window's drawing to the X server a moment after the window has painted: a
    // capture of a client area in one colour is taken again, bounded.
    RECT client{};
    GetClientRect(Window, &client);
    MapWindowPoints(Window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    OffsetRect(&client, -r.left, -r.top);
    // True when every client-area pixel equals the first, and for an empty client area. Rows are
    // bottom-up, so window row y is stored at row h - 1 - y.
    auto blank = [&] {
        const auto* row0 = static_cast<const std::uint8_t*>(bits);
        const std::uint8_t* first = nullptr;
        for (int y = client.top; y < client.bottom; ++y)
            for (int x = client.left; x < client.right; ++x) {
                const std::uint8_t* p =
                    row0 + static_cast<DWORD>(h - 1 - y) * rowBytes + static_cast<DWORD>(x) * 3;
                if (!first)
                    first = p;
                else if (std::memcmp(first, p, 3) != 0)
                    return false;
            }
        return true;
    };
    // At most 51 captures, 20 ms apart; after the last one, whatever it shows is kept.
    for (int attempt = 0;; ++attempt) {
        CopyFromScreen(mem, screen, r);
        if (!blank() || attempt == 50)
            break;
        Sleep(20);
    }

    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    // Pixels follow the two headers directly, since a 24-bit image has no palette.
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + imageBytes;
    Bytes file(fh.bfSize);
    std::memcpy(file.data(), &fh, sizeof(fh));
    std::memcpy(file.data() + sizeof(fh), &bi.bmiHeader, sizeof(bi.bmiHeader));
    std::memcpy(file.data() + fh.bfOffBits, bits, imageBytes);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    // The ANSI code page in the file name keeps shots of one Name taken under different code pages
    // from overwriting each other.
    const std::wstring path = ArtifactsFolder() + L"\\" + WidenShiftJis(Name) + L"-cp" +
                              std::to_wstring(GetACP()) + L".bmp";
    testfiles::WriteAll(path, file);
    return path;
}

} // namespace e2e
