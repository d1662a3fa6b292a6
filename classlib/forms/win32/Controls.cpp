/*
 * Implements the component tree and the Win32 controls that layouts build. Each TComponent owns
 * the components inserted into it and destroys them last-in first-out. TControl wraps one window
 * and stores its object pointer in the window's user data, so StandardWndProc can route messages
 * to the virtual WndProc. Layout properties arrive one at a time through the SetProperty chain:
 * each class handles its own names and passes the rest down until TComponent rejects them, while
 * LayoutInteger and its siblings check the value kind. Bounds from a layout are kept in 96-DPI
 * units and reapplied scaled to the control's density.
 */
#include "classlib/forms/win32/Controls.h"

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/text/win32/Utf16.h"

// Every class gets double-click messages and the arrow cursor; registering an existing name again
// is tolerated, so each TImage constructor can call this.
void RegisterWindowClass(const wchar_t* Name, WNDPROC Proc, HICON Icon, HBRUSH Background) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = Proc;
    wc.hInstance = HInstance();
    wc.hIcon = Icon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = Background;
    wc.lpszClassName = Name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Exception(L"ウィンドウクラスを登録できません");
}

void TComponent::DestroyComponents() {
    // Popping from the back destroys components in reverse order of insertion, each while those
    // inserted before it still exist.
    while (!FComponents.empty())
        FComponents.pop_back();
}

// The end of every SetProperty chain: reaching it means no class along the chain recognised the
// name.
void TComponent::SetProperty(const TLayoutProperty& Property) {
    throw ELayoutError(Property.Line, "プロパティ " + Property.Name + " はありません");
}

TNotifyEvent* TComponent::EventSlot(const std::string&) {
    return nullptr;
}

namespace {
[[noreturn]] void WrongKind(const TLayoutProperty& Property) {
    throw ELayoutError(Property.Line, "プロパティ " + Property.Name + " の値の種類が違います");
}
} // namespace

int LayoutInteger(const TLayoutProperty& Property) {
    if (Property.Value.Kind != TLayoutValue::TKind::Integer)
        WrongKind(Property);
    return Property.Value.Integer;
}

std::string LayoutString(const TLayoutProperty& Property) {
    if (Property.Value.Kind != TLayoutValue::TKind::String)
        WrongKind(Property);
    return Property.Value.Text;
}

bool LayoutBoolean(const TLayoutProperty& Property) {
    if (Property.Value.Kind == TLayoutValue::TKind::Identifier) {
        // Only the exact identifiers True and False are accepted; true, 1 or 'True' all throw.
        if (Property.Value.Text == "True")
            return true;
        if (Property.Value.Text == "False")
            return false;
    }
    WrongKind(Property);
}

TColor LayoutColor(const TLayoutProperty& Property) {
    TColor color = 0;
    // An integer is taken as the colour value itself; an identifier must be one IdentToColor
    // recognises, else the kind error is thrown.
    if (Property.Value.Kind == TLayoutValue::TKind::Integer)
        return Property.Value.Integer;
    if (Property.Value.Kind == TLayoutValue::TKind::Identifier &&
        IdentToColor(Property.Value.Text, color))
        return color;
    WrongKind(Property);
}

TControl::~TControl() {
    // Children go first, while this window still exists to be their parent.
    DestroyComponents();
    FHandle.Reset();
}

TControl* TControl::FromHandle(HWND Window) {
    // Returns whatever pointer StandardWndProc or CreateHandle stored in the user data, or zero
    // before either has run.
    return reinterpret_cast<TControl*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
}

void TControl::CreateHandle(const wchar_t* ClassName, DWORD Style, DWORD ExStyle,
                            HWND ParentWindow) {
    // Child windows get identifiers from 100 up, clear of IDOK and IDCANCEL, which the dialog
    // manager sends for Enter and Esc.
    static int nextId = 100;
    HMENU id =
        (Style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)) : nullptr;
    // Passing this as the creation parameter lets StandardWndProc attach the object at
    // WM_NCCREATE, before WM_CREATE and the first sizing messages arrive.
    HWND window = CreateWindowExW(ExStyle, ClassName, L"", Style, 0, 0, 0, 0, ParentWindow, id,
                                  HInstance(), this);
    if (!window)
        throw Exception(L"ウィンドウを作成できません");
    FHandle.Reset(window);
    // Stored again after creation for system classes such as BUTTON and STATIC, whose own
    // procedure never stores the pointer.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK TControl::StandardWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    // Messages such as WM_GETMINMAXINFO come before WM_NCCREATE, and those of destruction after
    // the object has let go of the window: both find no object.
    TControl* self = FromHandle(Window);
    if (!self)
        return DefWindowProcW(Window, Msg, WParam, LParam);
    try {
        return self->WndProc(Window, Msg, WParam, LParam);
    } catch (...) {
        HandleException();
        return 0;
    }
}

LRESULT TControl::WndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    return DefWindowProcW(Window, Msg, WParam, LParam);
}

RECT TControl::BoundsRect() const {
    RECT r{};
    GetWindowRect(Handle(), &r);
    // GetWindowRect gives screen pixels; for a child both corners are mapped into the parent's
    // client coordinates, so a child placed at 10,20 reports Left 10 and Top 20.
    if (GetWindowLongW(Handle(), GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(Handle()), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int TControl::Left() const {
    return BoundsRect().left;
}
int TControl::Top() const {
    return BoundsRect().top;
}
int TControl::Width() const {
    const RECT r = BoundsRect();
    return r.right - r.left;
}
int TControl::Height() const {
    const RECT r = BoundsRect();
    return r.bottom - r.top;
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
    SetWindowPos(Handle(), nullptr, Left, Top, Width, Height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}
void TControl::MoveTo(int Left, int Top) {
    SetWindowPos(Handle(), nullptr, Left, Top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}
void TControl::ResizeTo(int Width, int Height) {
    SetWindowPos(Handle(), nullptr, 0, 0, Width, Height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}
void TControl::SetLeft(int Left) {
    // Each single-coordinate setter reads the other coordinate back from the window, then makes
    // one SetWindowPos call.
    MoveTo(Left, Top());
}
void TControl::SetTop(int Top) {
    MoveTo(Left(), Top);
}
void TControl::SetWidth(int Width) {
    ResizeTo(Width, Height());
}
void TControl::SetHeight(int Height) {
    ResizeTo(Width(), Height);
}

std::string TControl::Caption() const {
    return FromWide(WindowText(Handle()));
}

void TControl::SetCaption(const std::string& Caption) {
    SetWindowTextW(Handle(), ToWide(Caption).c_str());
}

bool TControl::Enabled() const {
    return IsWindowEnabled(Handle()) != 0;
}

void TControl::SetEnabled(bool Enabled) {
    EnableWindow(Handle(), Enabled ? TRUE : FALSE);
}

bool TControl::Visible() const {
    return (GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TControl::SetVisible(bool Visible) {
    // SW_SHOWNA shows without activating, so showing a control does not take activation from the
    // active window.
    ShowWindow(Handle(), Visible ? SW_SHOWNA : SW_HIDE);
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

int TControl::PixelsPerInch() const {
    // Walks up the parent chain; a control with no parent falls back to DesignPixelsPerInch unless
    // an override supplies a density.
    return FParent ? FParent->PixelsPerInch() : DesignPixelsPerInch;
}

void TControl::ApplyLayoutBounds() {
    const RECT now = BoundsRect();
    const auto length = [this](std::size_t Index, int Now) {
        // Lengths the layout has given are scaled, so Left 10 at 144 DPI becomes 15; the rest keep
        // the window's current value.
        return FLayoutBounds[Index] ? Scaled(*FLayoutBounds[Index]) : Now;
    };
    SetBounds(length(0, now.left), length(1, now.top), length(2, now.right - now.left),
              length(3, now.bottom - now.top));
}

namespace {
const char* const BoundsNames[] = {"Left", "Top", "Width", "Height"};
}

void TControl::SetProperty(const TLayoutProperty& Property) {
    const std::string& n = Property.Name;
    // BoundsNames follows FLayoutBounds' order: indices 0 to 3 are Left, Top, Width and Height.
    // Each bounds property is applied as soon as it is read, while the others still have the
    // window's current values.
    for (std::size_t i = 0; i < FLayoutBounds.size(); ++i)
        if (n == BoundsNames[i]) {
            FLayoutBounds[i] = LayoutInteger(Property);
            ApplyLayoutBounds();
            return;
        }
    // TabOrder is only stored for TabOrder() to report; names matched nowhere here fall through to
    // TComponent, which throws.
    if (n == "Caption")
        SetCaption(LayoutString(Property));
    else if (n == "Enabled")
        SetEnabled(LayoutBoolean(Property));
    else if (n == "Visible")
        SetVisible(LayoutBoolean(Property));
    else if (n == "TabOrder")
        FTabOrder = LayoutInteger(Property);
    else
        TComponent::SetProperty(Property);
}

TNotifyEvent* TControl::EventSlot(const std::string& Name) {
    return Name == "OnClick" ? &OnClick : nullptr;
}

TButton::TButton(TComponent* AOwner, TControl& AParent) : TControl(AOwner, &AParent) {
    CreateHandle(L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                 AParent.Handle());
}

// Default must still be True or False, but its value is discarded.
void TButton::SetProperty(const TLayoutProperty& Property) {
    // Default is accepted for the layouts' sake: Enter presses the focused button (the form).
    if (Property.Name == "Cancel")
        FCancel = LayoutBoolean(Property);
    else if (Property.Name == "Default")
        LayoutBoolean(Property);
    else
        TControl::SetProperty(Property);
}

TLabel::TLabel(TComponent* AOwner, TControl& AParent) : TControl(AOwner, &AParent) {
    CreateHandle(L"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, AParent.Handle());
}

void TLabel::AdjustBounds() {
    // The layout's widths are those of its design font; the face that stands in for it here may
    // be wider, and a label cut short loses the end of its sentence.
    const std::wstring text = WindowText(Handle());
    // Nothing is measured for empty text, so the layout's size stands.
    if (text.empty())
        return;
    const TWindowDC dc(Handle());
    // The control's own font is selected into a device context of its window, so the measured
    // extent matches the drawn text.
    const TSelection font(dc.Get(),
                          reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)));
    SIZE size{};
    const BOOL measured =
        GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    // If measuring fails the size is left as it was; width and height are set by two separate
    // SetWindowPos calls.
    if (measured) {
        SetWidth(size.cx);
        SetHeight(size.cy);
    }
}

namespace {
const wchar_t ImageClassName[] = L"TImage";

} // namespace

TImage::TImage(TComponent* AOwner, TControl& AParent) : TControl(AOwner, &AParent) {
    // The class brush is the system button-face colour, given in the COLOR_BTNFACE + 1 form that
    // window classes take; it shows wherever no bitmap is drawn.
    RegisterWindowClass(ImageClassName, &TControl::StandardWndProc, nullptr,
                        reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    CreateHandle(ImageClassName, WS_CHILD | WS_VISIBLE, 0, AParent.Handle());
}

TCanvas& TImage::Canvas() {
    if (!FBitmap) {
        FBitmap = std::make_unique<TBitmap>(Width(), Height());
        // FALSE invalidates without erasing, because the next paint draws the bitmap over the
        // area.
        FBitmap->Canvas().OnChange = [this] { InvalidateRect(Handle(), nullptr, FALSE); };
    }
    return FBitmap->Canvas();
}

LRESULT TImage::WndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    // LOWORD and HIWORD of LParam are the new client width and height: growing from 100x50 to
    // 120x50 drops the bitmap, and the next Canvas call makes a 120x50 one.
    case WM_SIZE:
        // A picture is drawn at the control's pixels, never stretched: at another size the
        // next use of the canvas starts a new one, for its owner to draw again.
        if (FBitmap && (FBitmap->Width() != LOWORD(LParam) || FBitmap->Height() != HIWORD(LParam)))
            FBitmap.reset();
        break;
    case WM_ERASEBKGND:
        if (FBitmap)
            return 1; // the bitmap covers it
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Without a bitmap only BeginPaint's erase with the class brush shows; the update region
        // is validated either way.
        HDC dc = BeginPaint(Window, &ps);
        if (FBitmap)
            FBitmap->Draw(dc, 0, 0);
        EndPaint(Window, &ps);
        return 0;
    }
    default:
        break;
    }
    return TControl::WndProc(Window, Msg, WParam, LParam);
}

std::unique_ptr<TControl> CreateControl(const std::string& ClassName, TComponent* Owner,
                                        TControl& Parent) {
    if (ClassName == "TButton")
        return std::make_unique<TButton>(Owner, Parent);
    if (ClassName == "TLabel")
        return std::make_unique<TLabel>(Owner, Parent);
    if (ClassName == "TImage")
        return std::make_unique<TImage>(Owner, Parent);
    // Leaves the caller to decide what an unknown class name means.
    return nullptr;
}
