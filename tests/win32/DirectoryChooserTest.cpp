/*
 * Tests SelectDirectory by driving its chooser from a second thread: each case gives a User a
 * lambda that finds the chooser or a box over it by caption, reads or fills the name field and
 * presses buttons, while the test thread sits inside SelectDirectory. The lambda records what it
 * saw into locals captured by reference. The User's scope is closed before those locals are
 * checked, except in the empty-name case, where SelectDirectory's exception ends the wait.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "classlib/core/Exceptions.h"
#include "classlib/forms/win32/DirectoryChooser.h"
#include "classlib/system/win32/FileSystem.h"
#include "classlib/text/Unicode.h"
#include "classlib/text/win32/Utf16.h"
#include "tests/support/MessageBoxView.h"
#include "tests/support/OwnWindows.h"
#include "tests/support/TestFiles.h"

namespace {

using testfiles::TempFolder;

// The caption every case finds the chooser by.
const std::wstring ChooserCaption = ToWide("ディレクトリの選択");
// The prompt for a folder that does not exist yet.
const std::wstring ConfirmCaption = ToWide("確認");
// Control identifiers looked up with GetDlgItem in the chooser: the folder name field and the help
// button.
constexpr int NameField = 100;
constexpr int HelpButton = 105;

using ownwindows::Press;
using ownwindows::Text;
using User = ownwindows::TUser;

// Not goes straight to ownwindows::Wait; the cases pass the chooser there when they wait for a box
// shown over it.
HWND WaitWindow(const std::wstring& Caption, HWND Not = nullptr) {
    return ownwindows::Wait(Caption, Not);
}

// Types Name into the chooser's field and presses OK.
HWND TypeAndOk(const std::wstring& Name) {
    HWND chooser = WaitWindow(ChooserCaption);
    // Null when the chooser never appears; callers that need it assert on the result.
    if (!chooser)
        return nullptr;
    // WM_SETTEXT is sent, not posted, so the field holds Name before OK is pressed.
    SendMessageW(GetDlgItem(chooser, NameField), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Name.c_str()));
    Press(chooser, IDOK);
    return chooser;
}

// Makes Path the process's current folder for the object's lifetime and restores the previous one
// afterwards; Saved holds at most MAX_PATH characters.
struct CurrentFolder {
    explicit CurrentFolder(const std::wstring& Path) {
        GetCurrentDirectoryW(MAX_PATH, Saved);
        SetCurrentDirectoryW(Path.c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryW(Saved); }
    wchar_t Saved[MAX_PATH] = {};
};

TEST(SelectDirectory, StartsOnTheCurrentFolderAndReturnsTheFieldOnOk) {
    TempFolder dir(L"chooser");
    // The chooser's field should start on this folder, so the case compares the field with
    // dir.Path().
    CurrentFolder cwd(dir.Path());
    std::wstring shown;
    std::wstring folder;
    bool ok = false;
    {
        User user([&] {
            HWND chooser = WaitWindow(ChooserCaption);
            ASSERT_NE(chooser, nullptr);
            // Read before pressing OK, so this is the field's starting text rather than anything
            // typed.
            shown = Text(GetDlgItem(chooser, NameField));
            Press(chooser, IDOK);
        });
        ok = SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt, 1000);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(shown, dir.Path());
    EXPECT_EQ(folder, dir.Path()) << "an existing folder needs no prompt";
}

// Half a surrogate pair is no name: it is refused, and the chooser stays for another try.
TEST(SelectDirectory, HalfASurrogatePairIsRefusedAndTheChooserStays) {
    TempFolder dir(L"chooser");
    std::wstring refusal;
    bool stayed = false;
    std::wstring folder;
    bool ok = true;
    {
        User user([&] {
            // The name is "caf" followed by 0xD83C, a high surrogate with no low one after it.
            HWND chooser = TypeAndOk(dir.Path() + L"\\caf" + wchar_t(0xD83C));
            ASSERT_NE(chooser, nullptr);
            HWND box = WaitWindow(ToWide("エラー"), chooser);
            ASSERT_NE(box, nullptr);
            refusal = msgbox::ReadMessageBox(box).Text;
            Press(box, IDOK);
            // Visibility is read only after the error box is gone, so the check sees the chooser
            // as the box leaves it.
            ownwindows::WaitGone(box);
            stayed = IsWindowVisible(chooser) != 0;
            Press(chooser, IDCANCEL);
        });
        ok = SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt, 0);
    }
    EXPECT_EQ(refusal, ToWide("ディレクトリ名に使用できない文字が含まれています"));
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(ok);
    // An empty listing shows that the refusal created no folder.
    EXPECT_TRUE(testfiles::List(dir.Path()).empty()) << "a folder was made";
}

// Any name Windows can hold comes back exactly as typed and is made with its parents, whatever
// the system's code page: "表" ends in a 0x5C byte in Shift-JIS, "é" and Hangul have no
// Shift-JIS form, an emoji is a surrogate pair. Also run under code pages 1252 and 949.
TEST(SelectDirectory, CodePageIndependentNewFoldersOfAnyNameAfterYes) {
    // The first three names hold a separator, so two levels are made: for "Größe\\café", both
    // dir\Größe and dir\Größe\café must exist afterwards.
    for (const std::wstring& name : {std::wstring(L"新しい\\表示"), std::wstring(L"Größe\\café"),
                                     std::wstring(L"게임\\패치"), std::wstring(L"\U0001F3AE ♥")}) {
        SCOPED_TRACE(ToUtf8(name));
        TempFolder dir(L"chooser");
        const std::wstring target = dir.Path() + L"\\" + name;
        std::wstring question;
        std::wstring folder;
        bool ok = false;
        {
            User user([&] {
                HWND chooser = TypeAndOk(target);
                HWND box = WaitWindow(ConfirmCaption, chooser);
                ASSERT_NE(box, nullptr);
                question = msgbox::ReadMessageBox(box).Text;
                Press(box, IDYES);
            });
            ok = SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt, 1000);
        }
        EXPECT_TRUE(ok);
        // Compared with == and printed through ToUtf8, so a failure shows the returned name as
        // UTF-8.
        EXPECT_TRUE(folder == target) << ToUtf8(folder);
        EXPECT_EQ(question, ToWide("指定されたディレクトリが存在しません。作成しますか？"));
        EXPECT_TRUE(DirectoryExists(target));
    }
}

TEST(SelectDirectory, NoReturnsToTheChooserAndCancelChangesNothing) {
    TempFolder dir(L"chooser");
    const std::wstring target = dir.Path() + L"\\absent";
    bool stillOpen = false;
    std::wstring folder;
    bool ok = true;
    {
        User user([&] {
            HWND chooser = TypeAndOk(target);
            HWND box = WaitWindow(ConfirmCaption, chooser);
            ASSERT_NE(box, nullptr);
            Press(box, IDNO);
            // The box goes and the chooser is there to be cancelled.
            ownwindows::WaitGone(box);
            // Read after WaitGone, so the answer No is seen to leave the chooser open.
            stillOpen = IsWindowVisible(chooser);
            Press(chooser, IDCANCEL);
        });
        ok = SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt, 1000);
    }
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(ok);
    // Cancelling leaves the output string empty.
    EXPECT_EQ(folder, L"");
    EXPECT_FALSE(DirectoryExists(target));
}

TEST(SelectDirectory, AnEmptyNameCannotBeCreated) {
    std::wstring folder;
    User user([&] {
        HWND chooser = TypeAndOk(L"");
        HWND box = WaitWindow(ConfirmCaption, chooser);
        ASSERT_NE(box, nullptr);
        Press(box, IDYES);
    });
    // An empty name confirmed with Yes must raise Exception, not return; the message is then
    // compared.
    try {
        SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt, 1000);
        ADD_FAILURE() << "an empty name was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), L"ディレクトリを作成できません");
    }
    // The failed creation leaves the output untouched.
    EXPECT_EQ(folder, L"");
}

TEST(SelectDirectory, HelpShowsNothingAndKeepsTheChooser) {
    bool helpShown = false, stillOpen = false;
    std::wstring folder;
    {
        User user([&] {
            HWND chooser = WaitWindow(ChooserCaption);
            ASSERT_NE(chooser, nullptr);
            HWND help = GetDlgItem(chooser, HelpButton);
            // Recorded before the click, to show the button is there to press.
            helpShown = IsWindowVisible(help);
            SendMessageW(help, BM_CLICK, 0, 0); // handled before SendMessage returns
            stillOpen = IsWindowVisible(chooser);
            Press(chooser, IDCANCEL);
        });
        // Cancel after the help click makes SelectDirectory return false.
        EXPECT_FALSE(SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt, 1000));
    }
    EXPECT_TRUE(helpShown);
    EXPECT_TRUE(stillOpen);
}

} // namespace
