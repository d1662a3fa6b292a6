#include "classlib/forms/win32/DialogTemplate.h"

#include "classlib/forms/win32/Graphics.h"
#include "classlib/text/win32/Utf16.h"

TDialogTemplate::TDialogTemplate(const std::wstring& Caption, short Cx, short Cy) {
    DLGTEMPLATE t{};
    t.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = Cx;
    t.cy = Cy;
    Append(&t, sizeof t);
    Word(0); // no menu
    Word(0); // the standard dialog class
    Text(Caption);
    Word(9); // point size, then the face
    Text(ToWide(DefaultFontName));
}

void TDialogTemplate::Add(WORD Id, WORD Class, DWORD Style, short X, short Y, short Cx, short Cy,
                          const std::wstring& Text_) {
    Align();
    DLGITEMTEMPLATE item{};
    item.style = Style | WS_CHILD | WS_VISIBLE;
    item.x = X;
    item.y = Y;
    item.cx = Cx;
    item.cy = Cy;
    item.id = Id;
    Append(&item, sizeof item);
    Word(0xFFFF);
    Word(Class);
    Text(Text_);
    Word(0); // no creation data
    ++Count();
}

// Word by word: GCC 12 takes a bulk insert into the vector for an overflow it cannot have.
void TDialogTemplate::Append(const void* P, std::size_t N) {
    const auto* b = static_cast<const WORD*>(P);
    for (std::size_t i = 0; i < N / sizeof(WORD); ++i)
        Word(b[i]);
}

void TDialogTemplate::Text(const std::wstring& S) {
    for (const wchar_t c : S)
        Word(static_cast<WORD>(c));
    Word(0);
}

void TDialogTemplate::Align() {
    if (FData.size() % 2)
        Word(0);
}
