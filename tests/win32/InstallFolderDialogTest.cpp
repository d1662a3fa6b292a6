// The install folder dialog on real windows: TForm1::Button4Click shows it modally on this
// thread while a second thread works it, and the chooser inside it, as a user would. The record
// is the real one in Wine's registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "classlib/forms/win32/Application.h"
#include "classlib/forms/win32/Dialogs.h"
#include "classlib/system/win32/FileSystem.h"
#include "classlib/text/Unicode.h"
#include "classlib/text/win32/Utf16.h"
#include "install/InstallLocation.h"
#include "tests/support/MessageBoxView.h"
#include "tests/support/OwnWindows.h"
#include "tests/support/Rects.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdaterDriver.h"
#include "tests/win32/ProgramForms.h"

namespace {

using namespace ownwindows;
using testfiles::TempFolder;

const std::wstring DialogCaption = ToWide("インストール先を指定してください");
const std::wstring ChooserCaption = ToWide("ディレクトリの選択");
// The prompt for a folder that does not exist yet.
const std::wstring ConfirmCaption = ToWide("確認");
const std::wstring ChooseButton = ToWide("インストール先の指定");
const std::wstring ExitCaption = ToWide("終了");
constexpr int ChooserNameField = 100;
// What the record holds before each case; the main window read it at creation.
const std::wstring Before = L"C:\\before\\";

class InstallFolderDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One application per process, as in the program: both forms, in their order.
        if (Form1)
            return;
        e2e::ClearRecord();
        WriteInstallLocation(Before);
        CreateProgramForms();
    }
    static void TearDownTestSuite() { e2e::ClearRecord(); }
    void SetUp() override { WriteInstallLocation(Before); }

    // Button4Click on this thread, with the user's steps on another; the dialog's modal
    // result, taken from inside the loop when it closes.
    int ShowDialog(std::function<void()> Steps) {
        TUser user(std::move(Steps));
        Form1->Button4Click(nullptr);
        return Form3->ModalResult();
    }
};

// The chooser, opened from the dialog; Name typed and OK pressed. Returns the chooser.
HWND ChooseFolder(HWND Dialog, const std::wstring& Name) {
    Press(Child(Dialog, ChooseButton));
    HWND chooser = Wait(ChooserCaption);
    if (!chooser)
        return nullptr;
    SendMessageW(GetDlgItem(chooser, ChooserNameField), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Name.c_str()));
    Press(chooser, IDOK);
    return chooser;
}

// After the chooser has gone: whether the dialog is still up once Button2Click has finished.
bool StillOpenAfter(HWND Dialog, HWND Chooser) {
    WaitGone(Chooser);
    Sync(Dialog);
    return IsWindowVisible(Dialog);
}

struct TFolderCase {
    const char* What;
    bool DataFile;     // holds "mg_data.mbl"
    bool DataIsFolder; // "mg_data.mbl" is a folder
    bool Recorded;
};

const TFolderCase FolderCases[] = {
    {"holds the data file", true, false, true},
    {"lacks it", false, false, false},
    {"has a folder of that name", false, true, false},
};

TEST_F(InstallFolderDialog, RecordsOnlyAFolderThatHoldsTheDataFile) {
    for (const auto& c : FolderCases) {
        WriteInstallLocation(Before);
        TempFolder game(L"ゲーム表示");
        if (c.DataFile)
            testfiles::WriteAll(game.File(L"mg_data.mbl"), {1, 2, 3});
        if (c.DataIsFolder)
            CreateDirectoryW(game.File(L"mg_data.mbl").c_str(), nullptr);
        bool open = true;
        const int result = ShowDialog([&] {
            HWND dialog = Wait(DialogCaption);
            ASSERT_NE(dialog, nullptr);
            HWND chooser = ChooseFolder(dialog, game.Path());
            ASSERT_NE(chooser, nullptr);
            open = StillOpenAfter(dialog, chooser);
            if (open)
                Press(Child(dialog, ExitCaption));
        });
        EXPECT_EQ(result, mrCancel) << c.What;
        EXPECT_EQ(open, !c.Recorded) << c.What;
        EXPECT_EQ(ReadInstallLocation(), c.Recorded ? game.Path() + L"\\" : Before) << c.What;
        // The running window keeps what it read at start.
        EXPECT_EQ(InstallDir, Before) << c.What;
    }
}

TEST_F(InstallFolderDialog, ANewFolderIsCreatedButNotRecorded) {
    TempFolder root(L"dialog");
    const std::wstring target = root.Path() + L"\\a\\b";
    bool open = false;
    std::wstring question;
    ShowDialog([&] {
        HWND dialog = Wait(DialogCaption);
        ASSERT_NE(dialog, nullptr);
        HWND chooser = ChooseFolder(dialog, target);
        HWND box = Wait(ConfirmCaption, chooser);
        ASSERT_NE(box, nullptr);
        question = msgbox::ReadMessageBox(box).Text;
        Press(box, IDYES);
        open = StillOpenAfter(dialog, chooser);
        Press(Child(dialog, ExitCaption));
    });
    EXPECT_EQ(question, ToWide("指定されたディレクトリが存在しません。作成しますか？"));
    EXPECT_TRUE(open);
    EXPECT_TRUE(DirectoryExists(target));
    EXPECT_EQ(ReadInstallLocation(), Before);
}

TEST_F(InstallFolderDialog, TheFolderTextIsUsedAsTheChooserGaveIt) {
    // A relative name is tested against the current folder and stored relative; a name ending
    // in "\" gets a second one.
    TempFolder root(L"dialog");
    CreateDirectoryW(root.File(L"sub").c_str(), nullptr);
    testfiles::WriteAll(root.File(L"sub\\mg_data.mbl"), {1});
    wchar_t saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(root.Path().c_str());
    for (const std::wstring typed : {L"sub", L"sub\\"}) {
        ShowDialog([&] {
            HWND dialog = Wait(DialogCaption);
            ASSERT_NE(dialog, nullptr);
            HWND chooser = ChooseFolder(dialog, typed);
            if (StillOpenAfter(dialog, chooser))
                Press(Child(dialog, ExitCaption));
        });
        EXPECT_EQ(ReadInstallLocation(), typed + L"\\");
    }
    SetCurrentDirectoryW(saved);
}

enum class CloseRoute { ExitButton, AltF4, CloseBox, CancelledChooser };

TEST_F(InstallFolderDialog, EveryWayOutLeavesTheRecordAlone) {
    for (const auto route : {CloseRoute::ExitButton, CloseRoute::AltF4, CloseRoute::CloseBox,
                             CloseRoute::CancelledChooser}) {
        const int result = ShowDialog([&] {
            HWND dialog = Wait(DialogCaption);
            ASSERT_NE(dialog, nullptr);
            switch (route) {
            case CloseRoute::ExitButton:
                Press(Child(dialog, ExitCaption));
                break;
            case CloseRoute::AltF4:
                // Bit 29: Alt held, as the keyboard sends it.
                PostMessageW(dialog, WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29));
                break;
            case CloseRoute::CloseBox:
                PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case CloseRoute::CancelledChooser: {
                Press(Child(dialog, ChooseButton));
                HWND chooser = Wait(ChooserCaption);
                ASSERT_NE(chooser, nullptr);
                Press(chooser, IDCANCEL);
                EXPECT_TRUE(StillOpenAfter(dialog, chooser));
                Press(Child(dialog, ExitCaption));
                break;
            }
            }
        });
        EXPECT_EQ(result, mrCancel);
        EXPECT_EQ(ReadInstallLocation(), Before);
    }
}

TEST_F(InstallFolderDialog, EachShowingIsCentredAndTheChooserStartsAfresh) {
    TempFolder root(L"dialog");
    wchar_t saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(root.Path().c_str());
    for (int showing = 0; showing < 2; ++showing) {
        RECT r{};
        std::wstring field;
        HWND focused = nullptr, choose = nullptr;
        bool escapeKeptIt = false;
        ShowDialog([&] {
            HWND dialog = Wait(DialogCaption);
            ASSERT_NE(dialog, nullptr);
            Sync(dialog);
            GetWindowRect(dialog, &r);
            choose = Child(dialog, ChooseButton);
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
            focused = info.hwndFocus;
            // Neither button cancels: Esc does nothing.
            PostMessageW(focused, WM_KEYDOWN, VK_ESCAPE, 1);
            PostMessageW(focused, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u));
            Sync(dialog);
            escapeKeptIt = IsWindowVisible(dialog);
            // Moved away, to be put back by the next showing.
            SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            Press(choose);
            HWND chooser = Wait(ChooserCaption);
            ASSERT_NE(chooser, nullptr);
            field = Text(GetDlgItem(chooser, ChooserNameField));
            Press(chooser, IDCANCEL);
            WaitGone(chooser);
            Press(Child(dialog, ExitCaption));
        });
        // A 418 x 122 client area under Wine's frame (3) and caption (19): 424 x 147, centred
        // on the 1024 x 768 screen, the half pixel dropped.
        EXPECT_EQ(r, (RECT{300, 310, 724, 457})) << "showing " << showing;
        EXPECT_EQ(focused, choose) << "the first button in the tab order has the focus, not "
                                   << ToUtf8(Text(focused)) << " showing " << showing;
        EXPECT_TRUE(escapeKeptIt);
        EXPECT_EQ(field, root.Path()) << "the chooser opens on the current folder";
    }
    SetCurrentDirectoryW(saved);
}

// The dialog at the display's density (run at 96 DPI, and again at 144 and 192 in prefixes of
// those densities): its client area, controls and font are the layout's times DPI/96, each
// rounded to the nearest pixel, halves up; the labels fit their text in that font, and the
// longer one still fits the dialog.
TEST_F(InstallFolderDialog, LaidOutAtTheDisplaysDensity) {
    const int dpi = e2e::DisplayPixelsPerInch();
    if (const char* prefix = std::getenv("WINE_LOGPIXELS")) {
        ASSERT_EQ(dpi, std::atoi(prefix)) << "the display's density is not the prefix's";
    }
    const struct {
        int Dpi;
        SIZE Client;
        RECT Choose, Exit;
        POINT Label1, Label2;
        int FontHeight;
    } densities[] = {
        {96, {418, 122}, {16, 72, 185, 105}, {320, 72, 401, 105}, {8, 16}, {8, 32}, -12},
        {144, {627, 183}, {24, 108, 278, 158}, {480, 108, 602, 158}, {12, 24}, {12, 48}, -18},
        {192, {836, 244}, {32, 144, 370, 210}, {640, 144, 802, 210}, {16, 32}, {16, 64}, -24},
    };
    const auto* d = std::find_if(std::begin(densities), std::end(densities),
                                 [dpi](const auto& D) { return D.Dpi == dpi; });
    ASSERT_NE(d, std::end(densities)) << "no case for " << dpi << " DPI";

    RECT outer{}, client{}, label1{}, label2{};
    ShowDialog([&] {
        HWND dialog = Wait(DialogCaption);
        ASSERT_NE(dialog, nullptr);
        Sync(dialog);
        GetWindowRect(dialog, &outer);
        GetClientRect(dialog, &client);
        label1 = ClientBoundsOf(Form3->Label1->Handle());
        label2 = ClientBoundsOf(Form3->Label2->Handle());
        EXPECT_EQ(ClientBoundsOf(Form3->Button2->Handle()), d->Choose);
        EXPECT_EQ(ClientBoundsOf(Form3->Button3->Handle()), d->Exit);
        Press(Child(dialog, ExitCaption));
    });
    EXPECT_EQ(client.right, d->Client.cx);
    EXPECT_EQ(client.bottom, d->Client.cy);
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
    EXPECT_EQ(Form3->Font().Height(), d->FontHeight);
    const struct {
        RECT Bounds;
        POINT Expected;
        TLabel* Label;
    } labels[] = {{label1, d->Label1, Form3->Label1}, {label2, d->Label2, Form3->Label2}};
    for (const auto& l : labels) {
        EXPECT_EQ(l.Bounds.left, l.Expected.x);
        EXPECT_EQ(l.Bounds.top, l.Expected.y);
        HDC dc = GetDC(l.Label->Handle());
        HGDIOBJ old = SelectObject(dc, Form3->Font().Handle());
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(l.Label->Handle(), dc);
        EXPECT_EQ(l.Bounds.bottom - l.Bounds.top, metrics.tmHeight) << l.Label->Caption();
    }
    EXPECT_LE(label2.right, client.right) << "the sentence is cut at the dialog's edge";
}

// The folder chosen is recorded exactly and the next start updates it, whatever characters its
// name holds and whatever the system's code page: "表" ends in a 0x5C byte in Shift-JIS, the
// others have no Shift-JIS form. Also run under code pages 1252 and 949.
TEST_F(InstallFolderDialog, CodePageIndependentTheNextStartUpdatesTheRecordedFolder) {
    for (const std::wstring& name :
         {std::wstring(L"記録表"), std::wstring(L"Spiele\\Größe"), std::wstring(L"게임\\패치"),
          std::wstring(L"Games\\José ♥"), std::wstring(L"Games\\\U0001F3AE")}) {
        SCOPED_TRACE(ToUtf8(name));
        e2e::TGameFolder game(name);
        ShowDialog([&] {
            HWND dialog = Wait(DialogCaption);
            ASSERT_NE(dialog, nullptr);
            HWND chooser = ChooseFolder(dialog, game.Path());
            if (StillOpenAfter(dialog, chooser))
                Press(Child(dialog, ExitCaption));
        });
        ASSERT_TRUE(ReadInstallLocation() == game.Path() + L"\\") << ToUtf8(ReadInstallLocation());

        e2e::TUpdater updater;
        HWND main = updater.WaitMainWindow();
        ASSERT_NE(main, nullptr);
        e2e::Click(e2e::FindChild(main, L"Button", e2e::Wide("アップデート開始")));
        HWND done = updater.WaitMessageBox(e2e::Wide("情報"));
        ASSERT_NE(done, nullptr);
        e2e::PressButton(done, IDOK);
        EXPECT_EQ(updater.WaitExit(), 0u);
        for (const wchar_t* file : e2e::GameFiles)
            EXPECT_TRUE(game.Holds(file, true)) << ToUtf8(file);
    }
}

} // namespace
