// TDialogTemplate: a dialog built in memory for DialogBoxIndirectParamW (DLGTEMPLATE, then its
// DLGITEMTEMPLATEs, each DWORD-aligned), for the class library's own dialogs. Win32 only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The predefined control classes an item names by atom.
inline constexpr WORD ButtonClass = 0x0080, EditClass = 0x0081, StaticClass = 0x0082,
                      ListBoxClass = 0x0083, ComboBoxClass = 0x0085;

class TDialogTemplate {
public:
    // A modal, centred dialog of that caption and size (in dialog units), in the class
    // library's default face at 9 points.
    TDialogTemplate(const std::wstring& Caption, short Cx, short Cy);

    // One child, visible; Class is one of the classes above.
    void Add(WORD Id, WORD Class, DWORD Style, short X, short Y, short Cx, short Cy,
             const std::wstring& Text = L"");

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FData.data()); }

private:
    WORD& Count() { return reinterpret_cast<DLGTEMPLATE*>(FData.data())->cdit; }
    void Append(const void* P, std::size_t N);
    void Word(WORD W) { FData.push_back(W); }
    void Text(const std::wstring& S);
    void Align();

    // WORD storage keeps the whole template WORD-aligned; Align() pads to DWORDs.
    std::vector<WORD> FData;
};
