/*
 * Implements the top-level form window: it registers and creates its window, loads its controls
 * and properties from a layout resource, and handles painting, button commands, focus, display
 * density and modal showing. ReadLayout applies the form's properties, creates one level of child
 * controls, binds their events and fields through the TBinder, then sets the tab order and the
 * font; OnCreate runs at its end or in AfterConstruction, depending on OldCreateOrder.
 * FLayoutFontHeight keeps the unscaled font height, so that ScaleTo and the layout's properties
 * can scale it again for FPixelsPerInch. ShowModal drives the application's message loop until
 * FModalResult changes, which Close does by setting mrCancel.
 */
#include "classlib/forms/win32/Form.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/forms/win32/Application.h"
#include "classlib/forms/win32/Modality.h"
#include "classlib/forms/win32/Screen.h"
#include "classlib/text/win32/Utf16.h"

namespace {
const wchar_t FormClassName[] = L"TForm";
}

// FFont's current height is taken as the design height, before the window exists; it is scaled
// once the window's density has been read.
TForm::TForm(TComponent* AOwner) : TControl(AOwner, nullptr), FLayoutFontHeight(FFont.Height()) {
    RegisterWindowClass(FormClassName, &StandardWndProc, MainIcon(), nullptr);
    CreateHandle(FormClassName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, Application->Handle());
    FPixelsPerInch = PixelsPerInchOf(Handle());
    FFont.SetHeight(Scaled(FLayoutFontHeight));
    // Hooked after the initial scaling, so the constructor's own height change sends no
    // WM_SETFONT; from here on, font changes reach the controls through FontChanged.
    FFont.OnChange = [this] { FontChanged(); };
}

void TForm::ScaleTo(int PixelsPerInch) {
    // The new density is stored before the children and the font are worked out again.
    FPixelsPerInch = PixelsPerInch;
    for (const auto& c : Components())
        if (auto* control = dynamic_cast<TControl*>(c.get()); control && control->Parent() == this)
            control->ApplyLayoutBounds();
    FFont.SetHeight(Scaled(FLayoutFontHeight)); // the controls take it, and labels fit it
    Rescaled();
}

TForm::~TForm() {
    // Cleared first, so no font change during DestroyComponents can call back into FontChanged.
    FFont.OnChange = nullptr;
    DestroyComponents();
}

void TForm::ReadLayout(const char* ResourceName, TBinder& Binder) {
    std::span<const std::uint8_t> bytes;
    // A missing RCDATA resource throws EResNotFound; an unknown class, a nested control or a bad
    // property throws ELayoutError.
    if (!FindResourceBytes(HInstance(), ResourceName, RT_RCDATA, bytes))
        throw EResNotFound(ToWide(ResourceName));
    const TLayoutObject root =
        ParseLayout(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    SetName(root.Name);
    // A property whose name has an event slot is bound to a handler; any other is set as a value.
    for (const auto& p : root.Properties) {
        if (EventSlot(p.Name))
            ApplyEvent(*this, p, Binder);
        else
            SetProperty(p);
    }
    for (const auto& child : root.Children) {
        auto created = CreateControl(child.ClassName, this, *this);
        if (!created)
            throw ELayoutError(child.Line, "クラス " + child.ClassName + " はありません");
        // Only one level of children is allowed; the error points at the line of the first nested
        // child.
        if (!child.Children.empty())
            throw ELayoutError(child.Children.front().Line, "コントロールの入れ子は使えません");
        // The form owns the control from here on; its name and properties are set after insertion,
        // and its field is bound last, once the control is fully set up.
        TControl& control = InsertComponent(std::move(created));
        control.SetName(child.Name);
        for (const auto& p : child.Properties) {
            if (control.EventSlot(p.Name))
                ApplyEvent(control, p, Binder);
            else
                control.SetProperty(p);
        }
        Binder.BindField(child.Name, control);
    }
    // The tab order and the font are applied once all the children exist.
    ApplyTabOrder();
    FontChanged();
    if (FOldCreateOrder)
        DoCreate();
}

// Tab and the arrow keys follow the children's z-order: put them in the order their TabOrder
// says, those without one after them, each group in the order it was created.
void TForm::ApplyTabOrder() {
    std::vector<TControl*> children;
    // Components that aren't controls, or whose parent isn't the form, keep their place.
    for (const auto& c : Components())
        if (auto* control = dynamic_cast<TControl*>(c.get()); control && control->Parent() == this)
            children.push_back(control);
    // The sort is stable, so equal keys keep creation order: TabOrder values 2, -1, 0, -1 sort to
    // 0, 2, then the two -1s in creation order.
    std::stable_sort(children.begin(), children.end(), [](TControl* A, TControl* B) {
        const auto key = [](TControl* C) {
            return C->TabOrder() < 0 ? std::numeric_limits<int>::max() : C->TabOrder();
        };
        return key(A) < key(B);
    });
    // Each control goes just below the previous one, starting at the top, so the z-order becomes
    // the sorted order.
    HWND after = HWND_TOP;
    for (TControl* control : children) {
        SetWindowPos(control->Handle(), after, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        after = control->Handle();
    }
}

void TForm::ApplyEvent(TComponent& Target, const TLayoutProperty& Property, TBinder& Binder) {
    // Callers reach this only after EventSlot returned a slot, so the dereference below has a
    // target; the Binder resolves the handler name.
    if (Property.Value.Kind != TLayoutValue::TKind::Identifier)
        throw ELayoutError(Property.Line, Property.Name + " にはハンドラ名が必要です");
    *Target.EventSlot(Property.Name) = Binder.Handler(Property.Value.Text);
}

void TForm::AfterConstruction() {
    // With FOldCreateOrder clear, OnCreate runs here instead of at the end of ReadLayout.
    if (!FOldCreateOrder)
        DoCreate();
}

// Handler exceptions stop at the class library: the display shows them and construction or
// showing goes on.
void TForm::DoCreate() {
    if (!OnCreate)
        return;
    try {
        OnCreate(this);
    } catch (...) {
        HandleException();
    }
}

void TForm::DoShow() {
    if (!OnShow)
        return;
    try {
        OnShow(this);
    } catch (...) {
        HandleException();
    }
}

void TForm::FontChanged() {
    const WPARAM font = reinterpret_cast<WPARAM>(FFont.Handle());
    // Every control component gets the font, not only the direct children, and is redrawn (lParam
    // TRUE); labels then resize to the new text.
    for (const auto& c : Components())
        if (auto* control = dynamic_cast<TControl*>(c.get())) {
            SendMessageW(control->Handle(), WM_SETFONT, font, TRUE);
            if (auto* label = dynamic_cast<TLabel*>(control))
                label->AdjustBounds();
        }
}

void TForm::SetColor(TColor Color) {
    FColor = Color;
    // Dropping the brush makes BackgroundBrush create one in the new color at the next paint.
    FBrush.Reset();
    InvalidateRect(Handle(), nullptr, TRUE);
}

HBRUSH TForm::BackgroundBrush() {
    // Created on first use and cached; a failed CreateSolidBrush is reported as out of memory.
    if (!FBrush) {
        FBrush.Reset(CreateSolidBrush(ColorToRGB(FColor)));
        if (!FBrush)
            throw EOutOfMemory();
    }
    return FBrush.Get();
}

int TForm::ClientWidth() const {
    RECT r{};
    // A client rectangle always starts at 0,0, so right and bottom are the width and height.
    GetClientRect(Handle(), &r);
    return r.right;
}
int TForm::ClientHeight() const {
    RECT r{};
    GetClientRect(Handle(), &r);
    return r.bottom;
}
// The frame is whatever the window has now: set the border style first.
void TForm::SetClientWidth(int Width) {
    // Adds the current frame: with a 316-pixel-wide window around a 300-pixel client area, asking
    // for 400 sets the width to 416.
    SetWidth(this->Width() - ClientWidth() + Width);
}
void TForm::SetClientHeight(int Height) {
    SetHeight(this->Height() - ClientHeight() + Height);
}

void TForm::SetBorderStyle(TFormBorderStyle Style) {
    // WS_VISIBLE is kept, so changing the border neither hides nor shows the form.
    const LONG visible = GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE;
    LONG style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    LONG exStyle = WS_EX_WINDOWEDGE;
    // Any style other than bsDialog gets the sizeable frame.
    if (Style == TFormBorderStyle::bsDialog) {
        style =
            static_cast<LONG>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN);
        exStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
    }
    SetWindowLongW(Handle(), GWL_STYLE, style | visible);
    SetWindowLongW(Handle(), GWL_EXSTYLE, exStyle);
    // SWP_FRAMECHANGED makes the system work out the frame again for the new styles.
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetVisible(bool Visible) {
    // A call that changes nothing returns here, so OnShow fires only when a hidden form is shown.
    if (Visible == this->Visible())
        return;
    if (!Visible) {
        ShowWindow(Handle(), SW_HIDE);
        // Each showing starts on the first control of the tab order, whatever the last one
        // left focused.
        FFocused = nullptr;
        return;
    }
    // OnShow runs before the window appears.
    DoShow();
    if (Application->MainForm() == this)
        ShowWindow(Application->Handle(), SW_SHOWNA); // the taskbar button
    ShowWindow(Handle(), SW_SHOWNORMAL);
}

void TForm::Close() {
    // While modal, mrCancel ends ShowModal's loop; the main form ends the application, and any
    // other form is hidden.
    if (FModal)
        FModalResult = mrCancel;
    else if (Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

int TForm::ShowModal() {
    if (FModal || Visible())
        throw Exception(L"表示中のウィンドウはモーダルにできません");
    // Ending, the windows under the form are enabled and the one that was active is activated
    // again before the form is hidden: hiding the active window while the others are still
    // disabled lets the system activate another program's window instead.
    class TModalScope {
    public:
        explicit TModalScope(TForm& Form)
            : FForm(Form), FActive(GetActiveWindow()), FDisabled(Form.Handle()) {
            FForm.FModal = true;
        }
        ~TModalScope() {
            FDisabled.reset();
            if (FActive && IsWindow(FActive) && IsWindowVisible(FActive))
                SetActiveWindow(FActive);
            FForm.FModal = false;
            FForm.Hide();
        }
        TModalScope(const TModalScope&) = delete;
        TModalScope& operator=(const TModalScope&) = delete;

    private:
        TForm& FForm;
        HWND FActive;
        std::optional<TDisabledTaskWindows> FDisabled;
    };
    // The scope's destructor runs on every exit from here, including an exception from a handler
    // in the message loop.
    TModalScope scope(*this);
    FModalResult = mrNone;
    Show();
    while (FModalResult == mrNone)
        if (!Application->HandleMessage()) {
            FModalResult = mrCancel;
            PostQuitMessage(0); // the ending belongs to the main loop as well
        }
    return FModalResult;
}

void TForm::ClickCancelButton() {
    // The first enabled component with Cancel set, in component order, is clicked; with none, Esc
    // does nothing.
    for (const auto& c : Components())
        if (auto* button = dynamic_cast<TButton*>(c.get());
            button && button->Cancel() && button->Enabled()) {
            button->Click();
            return;
        }
}

void TForm::ClickFocusedButton() {
    // Enter clicks only while the focus is on an enabled button of this form; elsewhere it does
    // nothing.
    if (auto* button = FindComponentByHandle<TButton>(*this, GetFocus());
        button && button->Enabled())
        button->Click();
}

LRESULT TForm::WndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(Window, &r);
        FillRect(reinterpret_cast<HDC>(WParam), &r, BackgroundBrush());
        // Returning 1 tells the system the background is already painted in the form's color.
        return 1;
    }
    case WM_CTLCOLORSTATIC:
    // Labels and buttons draw their text in the font's color over the form's color, and the
    // returned brush fills their background.
    case WM_CTLCOLORBTN: {
        const auto dc = reinterpret_cast<HDC>(WParam);
        SetTextColor(dc, ColorToRGB(FFont.Color()));
        SetBkColor(dc, ColorToRGB(FColor));
        return reinterpret_cast<LRESULT>(BackgroundBrush());
    }
    case WM_COMMAND: {
        const auto control = reinterpret_cast<HWND>(LParam);
        if (control && HIWORD(WParam) == BN_CLICKED) {
            // A disabled button takes no clicks: one the system still reports (Wine sends one
            // more for a button pressed while its handler disabled it) is none.
            if (auto* c = FindComponentByHandle<TControl>(*this, control); c && c->Enabled())
                c->Click();
            return 0;
        }
        // Enter, as the dialog manager reports it: the focused button is pressed.
        if (!control && LOWORD(WParam) == IDOK) {
            ClickFocusedButton();
            return 0;
        }
        // Esc, as the dialog manager reports it: the cancel button is pressed, if it may be.
        if (!control && LOWORD(WParam) == IDCANCEL) {
            ClickCancelButton();
            return 0;
        }
        break;
    }
    case WM_CLOSE:
        Close();
        return 0;
    case WM_DPICHANGED: {
        // Moved to a display of another density: the system's rectangle for the window there,
        // and the layout scaled within it.
        const auto* suggested = reinterpret_cast<const RECT*>(LParam);
        // HIWORD(WParam) is the new vertical density, 144 at 150 %.
        ScaleTo(HIWORD(WParam));
        SetWindowPos(Window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ACTIVATE:
        // Deactivation records the focused child. Activation, unless the form is minimized (HIWORD
        // non-zero), refocuses that child, else the first tab stop, else the form itself;
        // returning 0 keeps the default handling from setting focus.
        if (LOWORD(WParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(Window, focus))
                FFocused = focus;
        } else if (!HIWORD(WParam)) {
            HWND target = FFocused && IsChild(Window, FFocused)
                              ? FFocused
                              : GetNextDlgTabItem(Window, nullptr, FALSE);
            SetFocus(target ? target : Window);
        }
        return 0;
    default:
        break;
    }
    return TControl::WndProc(Window, Msg, WParam, LParam);
}

void TForm::SetProperty(const TLayoutProperty& Property) {
    const std::string& n = Property.Name;
    const TLayoutValue& v = Property.Value;
    if (n == "Color") {
        SetColor(LayoutColor(Property));
    } else if (n == "Font.Color") {
        FFont.SetColor(LayoutColor(Property));
    } else if (n == "Font.Height") {
        // The unscaled height is kept, so that later scaling starts from the design value.
        FLayoutFontHeight = LayoutInteger(Property);
        FFont.SetHeight(Scaled(FLayoutFontHeight));
    } else if (n == "Font.Name") {
        FFont.SetName(LayoutString(Property));
    } else if (n == "Font.Charset") {
        std::uint8_t charset = 0;
        // An integer from 0 to 255 or a known identifier is accepted; anything else throws, an
        // out-of-range number included.
        if (v.Kind == TLayoutValue::TKind::Integer && v.Integer >= 0 && v.Integer <= 255)
            charset = static_cast<std::uint8_t>(v.Integer);
        else if (v.Kind != TLayoutValue::TKind::Identifier || !IdentToCharset(v.Text, charset))
            throw ELayoutError(Property.Line, "文字セット " + v.Text + " はありません");
        FFont.SetCharset(charset);
    } else if (n == "Font.Style") {
        if (v.Kind != TLayoutValue::TKind::Set)
            throw ELayoutError(Property.Line, "Font.Style には集合が必要です");
        TFontStyles style = 0;
        // Each item adds its flag, and an unknown name throws; an empty set gives a plain font.
        for (const auto& item : v.Items) {
            if (item == "fsBold")
                style |= fsBold;
            else if (item == "fsItalic")
                style |= fsItalic;
            else if (item == "fsUnderline")
                style |= fsUnderline;
            else if (item == "fsStrikeOut")
                style |= fsStrikeOut;
            else
                throw ELayoutError(Property.Line, "フォントスタイル " + item + " はありません");
        }
        FFont.SetStyle(style);
    } else if (n == "OldCreateOrder") {
        FOldCreateOrder = LayoutBoolean(Property);
    } else if (n == "Scaled") {
        // Layouts are pixels of a 96-DPI screen, scaled only by the display's density (by the
        // class library, for every form alike), never by the design font's metrics.
        if (LayoutBoolean(Property))
            throw ELayoutError(Property.Line, "Scaled = True は使えません");
    } else if (n == "PixelsPerInch") {
        if (LayoutInteger(Property) != DesignPixelsPerInch)
            throw ELayoutError(Property.Line, "PixelsPerInch は 96 だけです");
    } else if (n == "TextHeight") {
        // The value is read and then discarded.
        LayoutInteger(Property); // a design metric: it only matters to scaling by font
    } else if (n == "BorderStyle") {
        if (v.Kind == TLayoutValue::TKind::Identifier && v.Text == "bsSizeable")
            SetBorderStyle(TFormBorderStyle::bsSizeable);
        else if (v.Kind == TLayoutValue::TKind::Identifier && v.Text == "bsDialog")
            SetBorderStyle(TFormBorderStyle::bsDialog);
        else
            throw ELayoutError(Property.Line, "境界線スタイル " + v.Text + " はありません");
    } else if (n == "ClientWidth") {
        // Scaled before the frame is added, so the client area, not the whole window, matches the
        // design size at this density.
        SetClientWidth(Scaled(LayoutInteger(Property)));
    } else if (n == "ClientHeight") {
        SetClientHeight(Scaled(LayoutInteger(Property)));
    } else {
        TControl::SetProperty(Property);
    }
}

TNotifyEvent* TForm::EventSlot(const std::string& Name) {
    if (Name == "OnCreate")
        return &OnCreate;
    if (Name == "OnShow")
        return &OnShow;
    // Form events are checked first; TControl handles any other name, and a null result there
    // makes ReadLayout treat the name as a plain property.
    return TControl::EventSlot(Name);
}
