// TForm, a top-level window built from its layout resource, and the published-name tables that
// bind a layout to a form class. Win32 only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "classlib/forms/ModalResult.h"
#include "classlib/forms/win32/Controls.h"
#include "classlib/text/ShiftJis.h"

enum class TFormBorderStyle { bsSizeable, bsDialog };

// The names a layout may use for a form class: its published fields and its handlers.
template <class F>
struct TPublished {
    struct TField {
        const char* Name;
        void (*Bind)(F& Form, TComponent& Component);
    };
    struct THandler {
        const char* Name;
        void (F::*Method)(TObject* Sender);
    };
    std::span<const TField> Fields;
    std::span<const THandler> Handlers;
};

template <class M>
struct TFieldMember;
template <class F, class C>
struct TFieldMember<C * F::*> {
    using Form = F;
    using Control = C;
};

// One published field: PublishedField<&TForm1::Button1>("Button1").
template <auto Member>
constexpr typename TPublished<typename TFieldMember<decltype(Member)>::Form>::TField
PublishedField(const char* Name) {
    using Traits = TFieldMember<decltype(Member)>;
    return {Name, [](typename Traits::Form& Form, TComponent& Component) {
                auto* control = dynamic_cast<typename Traits::Control*>(&Component);
                if (!control)
                    throw Exception(
                        WidenShiftJis("レイアウトの " + Component.Name() + " の型が違います"));
                Form.*Member = control;
            }};
}

class TForm : public TControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

    TFont& Font() { return FFont; }
    TColor Color() const { return FColor; }
    void SetColor(TColor Color);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int Width);
    void SetClientHeight(int Height);
    void SetBorderStyle(TFormBorderStyle Style);
    bool OldCreateOrder() const { return FOldCreateOrder; }

    // Showing runs OnShow before the window is on screen.
    void SetVisible(bool Visible) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // The main form ends the application; a modal form ends its modal loop with mrCancel; any
    // other form is hidden.
    void Close();
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Result) { FModalResult = Result; }

    // Called by Application.CreateForm once the form object is complete: OnCreate for forms
    // whose layout says OldCreateOrder is false.
    void AfterConstruction();

    void SetProperty(const TLayoutProperty& Property) override;
    TNotifyEvent* EventSlot(const std::string& Name) override;

    // The density of the display the form is on; the layout is scaled for it.
    int PixelsPerInch() const override { return FPixelsPerInch; }
    // Lays the controls and the font out again for another density (the form's own size is
    // the caller's to set), then tells Rescaled.
    void ScaleTo(int PixelsPerInch);

protected:
    // After ScaleTo: what the form draws itself is drawn again at the new density.
    virtual void Rescaled() {}

    // Reads the layout resource ResourceName into this form: its properties, its controls (by
    // class name, bound to the fields of Table by name) and its events (bound to the handlers
    // of Table). Then, with OldCreateOrder, OnCreate. Call it from the form class's constructor.
    template <class F>
    void LoadLayout(F& Self, const char* ResourceName, const TPublished<F>& Table);

    LRESULT WndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) override;

private:
    class TBinder {
    public:
        virtual void BindField(const std::string& Name, TComponent& Component) = 0;
        virtual TNotifyEvent Handler(const std::string& Name) = 0;

    protected:
        ~TBinder() = default;
    };
    void ReadLayout(const char* ResourceName, TBinder& Binder);
    void ApplyEvent(TComponent& Target, const TLayoutProperty& Property, TBinder& Binder);
    void DoCreate();
    void DoShow();
    void ApplyTabOrder();
    void FontChanged();
    void ClickFocusedButton();
    void ClickCancelButton();
    HBRUSH BackgroundBrush();

    TFont FFont;
    // The font's height as the layout gives it, at 96 DPI.
    int FLayoutFontHeight;
    int FPixelsPerInch = DesignPixelsPerInch;
    TColor FColor = clBtnFace;
    TBrushHandle FBrush;
    bool FOldCreateOrder = false;
    bool FModal = false;
    int FModalResult = mrNone;
    HWND FFocused = nullptr;
};

template <class F>
void TForm::LoadLayout(F& Self, const char* ResourceName, const TPublished<F>& Table) {
    class TTableBinder final : public TBinder {
    public:
        TTableBinder(F& Form, const TPublished<F>& Published) : FForm(Form), FTable(Published) {}
        void BindField(const std::string& Name, TComponent& Component) override {
            for (const auto& f : FTable.Fields)
                if (Name == f.Name)
                    return f.Bind(FForm, Component);
            throw Exception(WidenShiftJis("レイアウトの " + Name + " はフォームにありません"));
        }
        TNotifyEvent Handler(const std::string& Name) override {
            for (const auto& h : FTable.Handlers)
                if (Name == h.Name)
                    return [form = &FForm, method = h.Method](TObject* Sender) {
                        (form->*method)(Sender);
                    };
            throw Exception(
                WidenShiftJis("レイアウトのハンドラ " + Name + " はフォームにありません"));
        }

    private:
        F& FForm;
        const TPublished<F>& FTable;
    } binder(Self, Table);
    ReadLayout(ResourceName, binder);
}
