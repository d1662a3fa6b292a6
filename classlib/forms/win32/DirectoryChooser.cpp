/*
 * Builds a folder chooser dialog in memory and runs it modally. A TChooser on SelectDirectory's
 * stack carries the starting folder, the options and the outcome into the dialog procedure,
 * through the WM_INITDIALOG parameter and the window's DWLP_USER slot. ChooserProc sends each
 * command to TChooser: Open lists a folder's subfolders and files and updates the path, the name
 * field and the drive box, FillDrives fills the drive box once, and OnOk checks the name and ends
 * the dialog. An exception raised inside the procedure is stored in the chooser and rethrown once
 * DialogBoxIndirectParamW returns; only then may the chosen name be created and written back.
 */
#include "classlib/forms/win32/DirectoryChooser.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "classlib/core/Messages.h"
#include "classlib/forms/win32/DialogTemplate.h"
#include "classlib/forms/win32/Dialogs.h"
#include "classlib/forms/win32/Graphics.h"
#include "classlib/system/win32/FileSystem.h"
#include "classlib/system/win32/Module.h"
#include "classlib/text/Unicode.h"
#include "classlib/text/win32/Utf16.h"

namespace {

// Control identifiers shared by the template built in SelectDirectory and by ChooserProc; the
// labels use 0xFFFF instead, as the code never addresses them.
enum : WORD {
    IdName = 100,
    IdPath = 101,
    IdFolders = 102,
    IdFiles = 103,
    IdDrives = 104,
    IdHelp = 105,
};

// Process-wide; the help button calls it with the chooser's HelpCtx, and does nothing while it is
// null.
THelpHandler HelpHandler = nullptr;

// State of one chooser run, shared by every call of ChooserProc; it lives on SelectDirectory's
// stack, so it outlives the modal loop.
struct TChooser {
    std::wstring Current; // the folder shown, full path
    TSelectDirOpts Options = 0;
    int HelpCtx = 0;
    // Set only by OnOk, just before the dialog ends with IDOK.
    std::wstring Result;
    // Holds the first exception caught in ChooserProc; later ones are dropped.
    std::exception_ptr Error;

    void Open(HWND Dlg, std::wstring Folder);
    void FillDrives(HWND Dlg);
    void OnOk(HWND Dlg);
};

// Resolves Path to absolute form; when the call fails (returns 0) or needs more than MAX_PATH * 2
// characters (returns the size it needs), Path comes back unchanged.
std::wstring FullPath(const std::wstring& Path) {
    wchar_t buf[MAX_PATH * 2];
    const DWORD n = GetFullPathNameW(Path.c_str(), MAX_PATH * 2, buf, nullptr);
    return n && n < MAX_PATH * 2 ? std::wstring(buf, n) : Path;
}

// Does nothing when the folder doesn't exist or names a file, so a bad double-click or drive
// leaves the previous listing in place.
void TChooser::Open(HWND Dlg, std::wstring Folder) {
    Folder = FullPath(Folder);
    const DWORD a = GetFileAttributesW(Folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
        return;
    // Drops a trailing separator except on a root: "C:\Work\" becomes "C:\Work", while "C:\" (3
    // characters) keeps its separator.
    if (Folder.size() > 3 && Folder.back() == L'\\')
        Folder.pop_back();
    Current = Folder;
    // The path label and the name field both follow the folder shown, so browsing overwrites
    // whatever was typed.
    SetDlgItemTextW(Dlg, IdPath, Current.c_str());
    SetDlgItemTextW(Dlg, IdName, Current.c_str());

    std::vector<std::wstring> folders, files;
    WIN32_FIND_DATAW found;
    // For example "C:\" gives "C:\*", and "C:\Work" gives "C:\Work\*".
    const std::wstring pattern = Current + (Current.back() == L'\\' ? L"*" : L"\\*");
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // "." is dropped; ".." is kept as a folder, so double-clicking it goes up a level.
            if (name == L".")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back(name);
            else
                files.push_back(name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    // std::wstring compares code units, so upper case sorts before lower case; the list boxes keep
    // this order as given.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // A root has no "..": offer it only below one.
    if (Current.size() > 3 && std::find(folders.begin(), folders.end(), L"..") == folders.end())
        folders.insert(folders.begin(), L"..");
    if (Current.size() <= 3)
        folders.erase(std::remove(folders.begin(), folders.end(), L".."), folders.end());

    for (const auto& [id, list] : {std::pair{IdFolders, &folders}, std::pair{IdFiles, &files}}) {
        SendDlgItemMessageW(Dlg, id, LB_RESETCONTENT, 0, 0);
        for (const auto& name : *list)
            SendDlgItemMessageW(Dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    // Selects the drive entry for the path's first letter, so "c:\x" selects "C:"; CB_SELECTSTRING
    // from -1 searches the whole list by prefix, without regard to case.
    const wchar_t drive[] = {static_cast<wchar_t>(towupper(Current[0])), L':', 0};
    SendDlgItemMessageW(Dlg, IdDrives, CB_SELECTSTRING, WPARAM(-1),
                        reinterpret_cast<LPARAM>(drive));
}

// Bit 0 of the mask is A:, bit 1 is B:, and so on; a mask of 0x0C adds "C:" and "D:".
void TChooser::FillDrives(HWND Dlg) {
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(drives & (1u << i)))
            continue;
        const wchar_t name[] = {static_cast<wchar_t>(L'A' + i), L':', 0};
        SendDlgItemMessageW(Dlg, IdDrives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

void TChooser::OnOk(HWND Dlg) {
    // Whole and exact: the name comes back as typed, whatever characters it holds. Only half a
    // surrogate pair (which a paste can bring) is no name at all.
    const std::wstring typed = WindowText(GetDlgItem(Dlg, IdName));
    if (!IsWellFormed(typed)) {
        MessageDlg(Messages::SInvalidDirName, mtError, mbOK, 0);
        return; // back to the chooser
    }
    // With sdPrompt, a name that is not an existing folder needs a Yes; any other answer leaves
    // the chooser open.
    if ((Options & sdPrompt) && !DirectoryExists(typed) &&
        MessageDlg(Messages::SConfirmCreateDir, mtConfirmation, mbYes | mbNo, 0) != mrYes)
        return; // back to the chooser
    Result = typed;
    EndDialog(Dlg, IDOK);
}

INT_PTR CALLBACK ChooserProc(HWND Dlg, UINT Msg, WPARAM W, LPARAM L) {
    // Before WM_INITDIALOG the slot still holds 0, so self is null for any message that comes
    // earlier; WM_COMMAND checks for that.
    auto* self = reinterpret_cast<TChooser*>(GetWindowLongPtrW(Dlg, DWLP_USER));
    try {
        switch (Msg) {
        case WM_INITDIALOG:
            self = reinterpret_cast<TChooser*>(L);
            SetWindowLongPtrW(Dlg, DWLP_USER, L);
            // The name field is read-only unless sdAllowCreate is set, so without it only browsing
            // can change the name.
            SendDlgItemMessageW(Dlg, IdName, EM_SETREADONLY, !(self->Options & sdAllowCreate), 0);
            if (!self->HelpCtx)
                ShowWindow(GetDlgItem(Dlg, IdHelp), SW_HIDE);
            self->FillDrives(Dlg);
            // Runs after FillDrives so that the drive selection finds its entry; if the starting
            // folder doesn't exist, the lists and the name field stay empty.
            self->Open(Dlg, self->Current);
            return TRUE;
        case WM_COMMAND:
            if (!self)
                return FALSE;
            switch (LOWORD(W)) {
            case IDOK:
                self->OnOk(Dlg);
                return TRUE;
            case IDCANCEL:
                EndDialog(Dlg, IDCANCEL);
                return TRUE;
            case IdHelp:
                if (HelpHandler)
                    HelpHandler(self->HelpCtx);
                return TRUE;
            case IdFolders:
                // Only a double-click opens a folder; the length check against MAX_PATH keeps
                // LB_GETTEXT inside name.
                if (HIWORD(W) == LBN_DBLCLK) {
                    const auto sel = SendDlgItemMessageW(Dlg, IdFolders, LB_GETCURSEL, 0, 0);
                    wchar_t name[MAX_PATH] = {};
                    if (sel >= 0 && SendDlgItemMessageW(Dlg, IdFolders, LB_GETTEXTLEN, WPARAM(sel),
                                                        0) < MAX_PATH) {
                        SendDlgItemMessageW(Dlg, IdFolders, LB_GETTEXT, WPARAM(sel),
                                            reinterpret_cast<LPARAM>(name));
                        // Current may be a root such as "C:\" that already ends in a separator.
                        const std::wstring sep = self->Current.back() == L'\\' ? L"" : L"\\";
                        // Opening ".." relies on FullPath to turn "C:\Work\.." into "C:\".
                        self->Open(Dlg, self->Current + sep + name);
                    }
                }
                return TRUE;
            case IdDrives:
                if (HIWORD(W) == CBN_SELCHANGE) {
                    wchar_t drive[8] = {};
                    const auto sel = SendDlgItemMessageW(Dlg, IdDrives, CB_GETCURSEL, 0, 0);
                    if (sel >= 0 &&
                        SendDlgItemMessageW(Dlg, IdDrives, CB_GETLBTEXTLEN, WPARAM(sel), 0) < 4) {
                        SendDlgItemMessageW(Dlg, IdDrives, CB_GETLBTEXT, WPARAM(sel),
                                            reinterpret_cast<LPARAM>(drive));
                        // "C:" alone is that drive's current folder, as a user would expect.
                        self->Open(Dlg, drive);
                    }
                }
                return TRUE;
            }
            return FALSE;
        }
    } catch (...) {
        // Nothing may unwind through the dialog manager: carry it out of the modal loop.
        if (self && !self->Error)
            self->Error = std::current_exception();
        // IDABORT makes the result differ from IDOK, and SelectDirectory checks Error before the
        // result.
        EndDialog(Dlg, IDABORT);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void SetHelpHandler(THelpHandler Handler) {
    HelpHandler = Handler;
}

bool SelectDirectory(std::wstring& Directory, TSelectDirOpts Options, int HelpCtx) {
    TChooser chooser;
    chooser.Options = Options;
    chooser.HelpCtx = HelpCtx;
    // An empty Directory starts on the process's current folder; Open then makes either one a full
    // path.
    if (Directory.empty()) {
        wchar_t cwd[MAX_PATH * 2] = {};
        GetCurrentDirectoryW(MAX_PATH * 2, cwd);
        chooser.Current = cwd;
    } else {
        chooser.Current = Directory;
    }

    // The positions and sizes below are in dialog units of the template's font.
    TDialogTemplate t(ToWide(Messages::SSelectDirCaption), 250, 170);
    const DWORD tab = WS_TABSTOP;
    // The "&" letter on a label gives keyboard access to the control that follows it in the tab
    // order.
    t.Add(0xFFFF, StaticClass, SS_LEFT, 7, 6, 236, 9, ToWide("ディレクトリ名(&N):"));
    t.Add(IdName, EditClass, ES_AUTOHSCROLL | WS_BORDER | tab, 7, 16, 236, 12);
    t.Add(0xFFFF, StaticClass, SS_LEFT, 7, 34, 115, 9, ToWide("ディレクトリ(&D):"));
    t.Add(IdPath, StaticClass, SS_LEFT | SS_PATHELLIPSIS, 7, 44, 236, 9);
    t.Add(IdFolders, ListBoxClass, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | tab, 7, 56, 115, 76);
    t.Add(0xFFFF, StaticClass, SS_LEFT, 128, 34, 115, 9, ToWide("ファイル(&F):"));
    t.Add(IdFiles, ListBoxClass, LBS_NOSEL | WS_VSCROLL | WS_BORDER | tab, 128, 56, 115, 76);
    t.Add(0xFFFF, StaticClass, SS_LEFT, 7, 136, 60, 9, ToWide("ドライブ(&V):"));
    t.Add(IdDrives, ComboBoxClass, CBS_DROPDOWNLIST | WS_VSCROLL | tab, 7, 147, 115, 100);
    t.Add(IDOK, ButtonClass, BS_DEFPUSHBUTTON | tab, 128, 147, 36, 15, L"OK");
    t.Add(IDCANCEL, ButtonClass, BS_PUSHBUTTON | tab, 167, 147, 38, 15, ToWide("キャンセル"));
    t.Add(IdHelp, ButtonClass, BS_PUSHBUTTON | tab, 208, 147, 35, 15, ToWide("ヘルプ(&H)"));

    // The active window becomes the owner, which stays disabled while the dialog runs.
    HWND owner = GetActiveWindow();
    const INT_PTR r = DialogBoxIndirectParamW(HInstance(), t.Get(), owner, ChooserProc,
                                              reinterpret_cast<LPARAM>(&chooser));
    if (chooser.Error)
        std::rethrow_exception(chooser.Error);
    if (r != IDOK)
        return false;
    // The folder is created only after OK and only when it is missing; Directory is assigned
    // afterwards, so if ForceDirectories throws, Directory keeps its old value.
    if ((Options & sdPerformCreate) && !DirectoryExists(chooser.Result))
        ForceDirectories(chooser.Result); // raises only for an empty name
    Directory = chooser.Result;
    return true;
}
