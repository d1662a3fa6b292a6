// The forms side of the class library on real windows under Wine: layouts applied and bound by
// name, creation and show order, dispatch of clicks, the image canvas, modal loops, message
// dialogs and the standard exception display.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/forms/win32/Application.h"
#include "classlib/forms/win32/Dialogs.h"
#include "classlib/text/win32/Utf16.h"
#include "tests/support/MessageBoxView.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/OwnWindows.h"
#include "tests/support/Rects.h"

namespace {

class TTestForm : public TForm {
public:
    TTestForm(TComponent* AOwner, const char* Layout) : TForm(AOwner) {
        LoadLayout(*this, Layout, Published);
    }

    TImage* Image1 = nullptr;
    TLabel* Label1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    void FormCreate(TObject*) {
        Events.push_back(Button1 ? "create with fields" : "create without fields");
    }
    void FormCreateThrows(TObject*) { throw Exception(L"作成に失敗"); }
    void FormShow(TObject*) {
        Events.push_back(IsWindowVisible(Handle()) ? "show when visible" : "show before visible");
    }
    void Button1Click(TObject* Sender) {
        Events.push_back(Sender == Button1 ? "click" : "click from elsewhere");
    }
    // Named by no layout.
    void Unbound(TObject*) { Events.push_back("unbound"); }

    std::vector<std::string> Events;

private:
    static constexpr TPublished<TTestForm>::TField Fields[] = {
        PublishedField<&TTestForm::Image1>("Image1"),
        PublishedField<&TTestForm::Label1>("Label1"),
        PublishedField<&TTestForm::Button1>("Button1"),
        PublishedField<&TTestForm::Button2>("Button2"),
        PublishedField<&TTestForm::Button3>("Button3"),
    };
    static constexpr TPublished<TTestForm>::THandler Handlers[] = {
        {"FormCreate", &TTestForm::FormCreate}, {"FormCreateThrows", &TTestForm::FormCreateThrows},
        {"FormShow", &TTestForm::FormShow},     {"Button1Click", &TTestForm::Button1Click},
        {"Unbound", &TTestForm::Unbound},
    };
    static constexpr TPublished<TTestForm> Published{Fields, Handlers};
};

// Text's size in Font, as the system measures it on Window.
SIZE TextSize(HWND Window, HFONT Font, const std::string& Text) {
    HDC dc = GetDC(Window);
    HGDIOBJ old = SelectObject(dc, Font);
    SIZE size{};
    const std::wstring wide = ToWide(Text);
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(Window, dc);
    return size;
}

RECT ClientBounds(HWND Child) {
    RECT r{};
    GetWindowRect(Child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(Child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::wstring TextOf(HWND Window) {
    wchar_t text[512] = {};
    GetWindowTextW(Window, text, 512);
    return text;
}

// What a message box showed, read and answered from a second thread as a user would.
struct TBoxSeen : msgbox::TMessageBoxView {
    bool Found = false;
    HWND Owner = nullptr;
};

class TBoxAnswerer {
public:
    // Presses the box's button number Button (in the order the box lists them).
    TBoxAnswerer(std::wstring Caption, std::size_t Button = 0)
        : FThread([this, caption = std::move(Caption), Button] { Answer(caption, Button); }) {}
    ~TBoxAnswerer() {
        if (FThread.joinable())
            FThread.join();
    }
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

    const TBoxSeen& Seen() {
        FThread.join();
        return FSeen;
    }

private:
    void Answer(const std::wstring& Caption, std::size_t Button) {
        HWND box = nullptr;
        // The box appears with no event to wait on: poll, bounded.
        for (int i = 0; i < 2000 && !box; ++i) {
            box = FindWindowW(L"#32770", Caption.c_str());
            if (!box || !IsWindowVisible(box)) {
                box = nullptr;
                Sleep(5);
            }
        }
        if (!box)
            return;
        // Shown means initialised: its controls exist once it has handled this.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        // A user answers a box once it is in front; under Wine the X server's word on that can
        // come after the box has handled everything sent to it.
        for (int i = 0; i < 400 && GetForegroundWindow() != box; ++i)
            Sleep(5); // no event marks it

        static_cast<msgbox::TMessageBoxView&>(FSeen) = msgbox::ReadMessageBox(box);
        FSeen.Found = true;
        FSeen.Owner = GetWindow(box, GW_OWNER);
        if (Button < FSeen.ButtonWindows.size())
            PostMessageW(FSeen.ButtonWindows[Button], BM_CLICK, 0, 0);
        else
            PostMessageW(box, WM_CLOSE, 0, 0);
    }

    TBoxSeen FSeen;
    std::thread FThread;
};

TEST(TForm, LayoutSetsEveryValueAndBindsFieldsAndHandlersByName) {
    TTestForm form(Application, "TESTFORM");
    EXPECT_EQ(form.Name(), "TestForm");
    EXPECT_EQ(form.Left(), 40);
    EXPECT_EQ(form.Top(), 30);
    EXPECT_EQ(form.Width(), 300);
    EXPECT_EQ(form.Height(), 200);
    EXPECT_EQ(form.Caption(), "テスト画面");
    EXPECT_EQ(TextOf(form.Handle()), ToWide("テスト画面"));
    EXPECT_EQ(form.Font().Name(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(form.Font().Height(), -12);
    EXPECT_EQ(form.Font().Charset(), SHIFTJIS_CHARSET);
    EXPECT_TRUE(form.OldCreateOrder());
    EXPECT_FALSE(form.Visible());

    ASSERT_TRUE(form.Image1 && form.Label1 && form.Button1);
    struct {
        TControl* Control;
        RECT Expected;
        const char* Caption;
    } const controls[] = {
        {form.Image1, {8, 8, 72, 40}, ""},
        {form.Button1, {8, 80, 121, 113}, "ボタン"},
    };
    for (const auto& c : controls) {
        const RECT r = ClientBounds(c.Control->Handle());
        EXPECT_EQ(r, c.Expected) << c.Caption;
        EXPECT_EQ(c.Control->Caption(), c.Caption);
        EXPECT_EQ(GetParent(c.Control->Handle()), form.Handle());
    }
    // A label starts where the layout puts it and is as wide as its text in the form's font,
    // whatever the layout's width was measured in.
    {
        const RECT r = ClientBounds(form.Label1->Handle());
        EXPECT_EQ(r.left, 8);
        EXPECT_EQ(r.top, 48);
        EXPECT_EQ(form.Label1->Caption(), "ラベル表示");
        const SIZE text = TextSize(form.Handle(), form.Font().Handle(), "ラベル表示");
        EXPECT_EQ(r.right - r.left, text.cx);
        EXPECT_EQ(r.bottom - r.top, text.cy);
    }
    // The controls take the form's font.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(form.Button1->Handle(), WM_GETFONT, 0, 0)),
              form.Font().Handle());

    // OldCreateOrder: OnCreate fired inside construction, once the fields were bound.
    EXPECT_EQ(form.Events, std::vector<std::string>{"create with fields"});
}

// Moved to a display of another density (the system sends the new density and its rectangle
// for the window there), a form takes that rectangle and lays its controls and font out again
// from the layout, each length times DPI/96, rounded to the nearest pixel, halves up; its
// image starts a picture of the new size. Moved back, it is exactly as the layout made it.
TEST(TForm, AtAnotherDensityTakesTheSystemsRectangleAndLaysItselfOutAgain) {
    TTestForm form(Application, "TESTFORM");
    form.Image1->Canvas().FillRect({0, 0, 64, 32});
    const struct {
        int Dpi;
        RECT Window;
        RECT Image, Button;
        int FontHeight;
    } moves[] = {
        {192, {100, 50, 700, 450}, {16, 16, 144, 80}, {16, 160, 242, 226}, -24},
        {144, {10, 20, 460, 320}, {12, 12, 108, 60}, {12, 120, 182, 170}, -18},
        {96, {40, 30, 340, 230}, {8, 8, 72, 40}, {8, 80, 121, 113}, -12},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m.Dpi) + " DPI");
        SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(m.Dpi, m.Dpi),
                     reinterpret_cast<LPARAM>(&m.Window));
        RECT window{};
        GetWindowRect(form.Handle(), &window);
        EXPECT_EQ(window, m.Window);
        EXPECT_EQ(ClientBounds(form.Image1->Handle()), m.Image);
        EXPECT_EQ(ClientBounds(form.Button1->Handle()), m.Button);
        EXPECT_EQ(form.Font().Height(), m.FontHeight);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(form.Button1->Handle(), WM_GETFONT, 0, 0)),
                  form.Font().Handle());
        const SIZE text = TextSize(form.Handle(), form.Font().Handle(), "ラベル表示");
        const RECT label = ClientBounds(form.Label1->Handle());
        EXPECT_EQ(label.right - label.left, text.cx) << "the label does not fit its text";
        EXPECT_EQ(label.bottom - label.top, text.cy) << "the label does not fit its text";
        const int w = m.Image.right - m.Image.left;
        const int h = m.Image.bottom - m.Image.top;
        const HDC picture = form.Image1->Canvas().Handle();
        EXPECT_NE(GetPixel(picture, w - 1, h - 1), CLR_INVALID) << "the picture is too small";
        EXPECT_EQ(GetPixel(picture, w, 0), CLR_INVALID) << "the picture is too wide";
    }
}

TEST(TForm, ClicksReachTheBoundHandlerOnlyAndShowRunsBeforeTheWindowIsOnScreen) {
    TTestForm form(Application, "TESTFORM");
    form.Events.clear();
    SendMessageW(form.Button1->Handle(), BM_CLICK, 0, 0);
    form.Button1->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(form.Button1->Handle()));
    form.Show();
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    form.Hide();
    EXPECT_EQ(form.Events, (std::vector<std::string>{"click", "show before visible"}));
}

// The user's mouse, through the system's input queue.
void MouseClick(HWND Window) {
    RECT r{};
    GetWindowRect(Window, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
}

// A disabled button takes no click. Input arrives in order, so once the click on the button
// enabled again has arrived, the one before it was handled (and dropped) too.
TEST(TForm, ADisabledButtonTakesNoClick) {
    TTestForm form(Application, "TESTFORM");
    form.Show();
    SetForegroundWindow(form.Handle());
    ownwindows::Sync(form.Handle());
    form.Events.clear();
    form.Button1->SetEnabled(false);
    MouseClick(form.Button1->Handle());
    Application->ProcessMessages();
    form.Button1->SetEnabled(true);
    MouseClick(form.Button1->Handle());
    for (int i = 0; i < 500 && form.Events.empty(); ++i) {
        Application->ProcessMessages();
        Sleep(10); // input comes back through the X server: no event marks it
    }
    Application->ProcessMessages();
    EXPECT_EQ(form.Events, std::vector<std::string>{"click"}) << "the disabled button was clicked";
    form.Hide();
}

// Tab moves through the buttons in the order their TabOrder gives, not the order the layout
// creates them in (2, 1, 3 here).
TEST(TForm, TabFollowsTheLayoutsTabOrder) {
    TTestForm form(Application, "TABORDER");
    ASSERT_TRUE(form.Button1 && form.Button2 && form.Button3);
    EXPECT_EQ(form.Button1->TabOrder(), 0);
    EXPECT_EQ(form.Button3->TabOrder(), 2);
    const HWND order[] = {form.Button1->Handle(), form.Button2->Handle(), form.Button3->Handle()};
    HWND at = order[0];
    for (int step = 1; step <= 3; ++step) {
        at = GetNextDlgTabItem(form.Handle(), at, FALSE);
        EXPECT_EQ(at, order[step % 3]) << "Tab number " << step;
    }
    EXPECT_EQ(GetNextDlgTabItem(form.Handle(), order[0], TRUE), order[2]) << "Shift+Tab";
}

TEST(TForm, WithoutOldCreateOrderOnCreateWaitsForTheCompleteObject) {
    TTestForm form(Application, "NEWCREATEORDER");
    EXPECT_TRUE(form.Events.empty());
    form.AfterConstruction();
    EXPECT_EQ(form.Events, std::vector<std::string>{"create with fields"});
    // The dialog frame is set before the client size, which is then exact.
    EXPECT_EQ(form.ClientWidth(), 418);
    EXPECT_EQ(form.ClientHeight(), 122);
    EXPECT_FALSE(GetWindowLongW(form.Handle(), GWL_STYLE) & WS_THICKFRAME);
}

struct TBadLayout {
    const char* Resource;
    const wchar_t* MessagePart;
};

const TBadLayout BadLayouts[] = {
    {"UNKNOWNHANDLER", L"Nope"},       {"UNKNOWNFIELD", L"Button9"},  {"UNKNOWNCLASS", L"TEdit"},
    {"UNKNOWNPROPERTY", L"Colour"},    {"WRONGFIELDTYPE", L"Image1"}, {"UNTERMINATED", L"end"},
    {"NOSUCHLAYOUT", L"NOSUCHLAYOUT"},
};

TEST(TForm, ALayoutNamingWhatTheClassLacksFailsConstruction) {
    for (const auto& bad : BadLayouts) {
        try {
            TTestForm form(Application, bad.Resource);
            ADD_FAILURE() << bad.Resource << " was accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(bad.MessagePart), std::wstring::npos)
                << bad.Resource << ": " << e.what();
        }
    }
}

TEST(TForm, AnExceptionFromOnCreateIsShownAndConstructionGoesOn) {
    TBoxAnswerer user(Application->Title());
    TTestForm form(Application, "THROWINGCREATE");
    const TBoxSeen& seen = user.Seen();
    ASSERT_TRUE(seen.Found) << "no exception display";
    EXPECT_EQ(seen.Text, ToWide("作成に失敗."));
    EXPECT_TRUE(seen.HasIcon);
    EXPECT_EQ(seen.Buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_TRUE(form.Button1);
}

TEST(TForm, CloseEndsAModalLoopWithCancelAndHidesTheForm) {
    TTestForm form(Application, "TESTFORM");
    PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(Application->Terminated());
}

// A box answered or a modal form closed on top of a form gives activation back to that form,
// not to another program's window that is open beside it.
class ActivationReturns : public ::testing::Test {
protected:
    void SetUp() override {
        Under.Show();
        SetForegroundWindow(Under.Handle());
        ownwindows::Sync(Under.Handle());
        ASSERT_EQ(GetForegroundWindow(), Under.Handle()) << "the form is not in front to start";
        ASSERT_TRUE(IsWindowVisible(Other.Window()));
        OtherActivations = Other.Activations();
    }
    void ExpectUnderActive() {
        // Wine hears of X's focus changes a moment late: let them through, bounded. (Under Wine
        // a late SetActiveWindow also brings a window forward in the end; what Windows does
        // first, activating the box's owner, shows in the owner the box has.)
        for (int i = 0; i < 200 && GetForegroundWindow() != Under.Handle(); ++i) {
            Application->ProcessMessages();
            Sleep(10);
        }
        EXPECT_EQ(Other.Activations(), OtherActivations) << "the other program was activated";
        EXPECT_TRUE(IsWindowEnabled(Under.Handle()));
        EXPECT_EQ(GetActiveWindow(), Under.Handle());
        EXPECT_EQ(GetForegroundWindow(), Under.Handle())
            << "foreground is "
            << (GetForegroundWindow() == Other.Window() ? "the other program" : "another window");
    }

    otherprogram::TOtherProgram Other;
    TTestForm Under{Application, "TESTFORM"};
    LRESULT OtherActivations = 0;
};

TEST_F(ActivationReturns, ToTheFormUnderAnAnsweredMessageBox) {
    TBoxAnswerer user(L"ボックス");
    EXPECT_EQ(Application->MessageBox("メッセージ", "ボックス", MB_OK), IDOK);
    const TBoxSeen& seen = user.Seen();
    ASSERT_TRUE(seen.Found);
    // The system gives activation back to the box's owner, and only to an enabled one.
    EXPECT_EQ(seen.Owner, Under.Handle());
    ExpectUnderActive();
}

TEST_F(ActivationReturns, ToTheFormUnderAClosedModalForm) {
    TTestForm modal(Application, "TESTFORM");
    ownwindows::TUser user([&] {
        HWND shown = ownwindows::Wait(ToWide("テスト画面"), Under.Handle());
        PostMessageW(shown, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(modal.ShowModal(), mrCancel);
    EXPECT_FALSE(modal.Visible());
    ExpectUnderActive();
}

TEST(TImage, CanvasDrawsOnABitmapOfTheControlsSizeThatStays) {
    TTestForm form(Application, "TESTFORM");
    TCanvas& canvas = form.Image1->Canvas();
    canvas.Brush().SetColor(0x0000FF); // red
    canvas.FillRect({0, 0, 64, 32});
    canvas.Brush().SetColor(0x00FF00);
    canvas.FillRect({0, 31, 64, 33}); // the last row, and one beyond the bitmap
    EXPECT_EQ(GetPixel(canvas.Handle(), 63, 30), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.Handle(), 0, 31), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(canvas.Handle(), 64, 0), CLR_INVALID) << "the bitmap is wider than 64";
    EXPECT_EQ(GetPixel(canvas.Handle(), 0, 32), CLR_INVALID) << "the bitmap is taller than 32";
    EXPECT_EQ(&form.Image1->Canvas(), &canvas);

    // On screen, after any repaint, the control shows what was drawn.
    form.Show();
    InvalidateRect(form.Image1->Handle(), nullptr, TRUE);
    UpdateWindow(form.Image1->Handle());
    HDC dc = GetDC(form.Image1->Handle());
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
    ReleaseDC(form.Image1->Handle(), dc);
    form.Hide();
}

TEST(TCanvas, TextWithAClearBrushLeavesTheBackground) {
    TTestForm form(Application, "TESTFORM");
    TCanvas& canvas = form.Image1->Canvas();
    canvas.Brush().SetColor(0x000080);
    canvas.FillRect({0, 0, 64, 32});
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.Font().SetHeight(16);
    canvas.Font().SetColor(0xFFFFFF);
    canvas.TextOut(2, 2, "表示");
    int white = 0, background = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const COLORREF p = GetPixel(canvas.Handle(), x, y);
            white += p == RGB(255, 255, 255);
            background += p == RGB(128, 0, 0);
        }
    EXPECT_GT(white, 20) << "no glyph was drawn";
    EXPECT_GT(background, 64 * 32 / 2) << "the text painted a background";
}

// This program is built as "Win32Forms.Tests.exe": the name up to its first dot, every letter
// after the first lower-cased.
TEST(Application, TitleIsTheExecutablesNameLowerCasedAfterItsFirstCharacter) {
    EXPECT_EQ(Application->Title(), L"Win32forms");
    EXPECT_EQ(TextOf(Application->Handle()), L"Win32forms");
}

struct TDialogCase {
    const char* Name;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    const char* Caption;
    bool HasIcon;
    std::size_t ButtonCount;
    int FirstButtonResult;
};

const TDialogCase DialogCases[] = {
    {"Information", mtInformation, mbOK, "情報", true, 1, mrOk},
    {"Confirmation", mtConfirmation, mbYes | mbNo, "確認", true, 2, mrYes},
    {"Warning", mtWarning, mbOK | mbCancel, "警告", true, 2, mrOk},
    {"Error", mtError, mbOK, "エラー", true, 1, mrOk},
};

class MessageDlgOfType : public ::testing::TestWithParam<TDialogCase> {};

TEST_P(MessageDlgOfType, HasTheTypesCaptionAndIconAndTheSetsButtons) {
    const TDialogCase& c = GetParam();
    TBoxAnswerer user(ToWide(c.Caption));
    const int result = MessageDlg("メッセージ", c.Type, c.Buttons, 0);
    const TBoxSeen& seen = user.Seen();
    ASSERT_TRUE(seen.Found) << "no box captioned " << c.Caption;
    EXPECT_EQ(seen.Text, ToWide("メッセージ"));
    EXPECT_EQ(seen.HasIcon, c.HasIcon);
    EXPECT_EQ(seen.Buttons.size(), c.ButtonCount);
    EXPECT_EQ(result, c.FirstButtonResult);
}

INSTANTIATE_TEST_SUITE_P(Types, MessageDlgOfType, ::testing::ValuesIn(DialogCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MessageDlg, ButtonSetsAreBitsAndASetTheSystemCannotShowIsRefused) {
    EXPECT_EQ(TMsgDlgButtons(mbOK).Bits(), 0x0004);
    EXPECT_THROW(MessageDlg("x", mtCustom, mbYesToAll, 0), Exception);
}

} // namespace
