#include "ui/Unit1.h"

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/core/Messages.h"
#include "classlib/forms/win32/Dialogs.h"
#include "classlib/forms/win32/Screen.h"
#include "classlib/streams/win32/ResourceStream.h"
#include "classlib/system/Paths.h"
#include "classlib/system/win32/Win32FileSystemBackend.h"
#include "classlib/system/win32/Win32RunningPrograms.h"
#include "install/InstallLocation.h"
#include "payload/DigestTable.h"
#include "payload/PackedStream.h"
#include "payload/UpdateSet.h"
#include "ui/Elevation.h"
#include "ui/FailureMessages.h"
#include "ui/Unit3.h"
#include "update/Update.h"

TForm1* Form1 = nullptr;
std::wstring InstallDir = L"";
std::wstring FolderArgument;
void (*ReleaseSingleInstance)() = nullptr;
void (*TakeSingleInstance)() = nullptr;

namespace {

constexpr TPublished<TForm1>::TField Fields[] = {
    PublishedField<&TForm1::Image1>("Image1"),
    PublishedField<&TForm1::Button1>("Button1"),
    PublishedField<&TForm1::Button3>("Button3"),
};
constexpr TPublished<TForm1>::THandler Handlers[] = {
    {"FormShow", &TForm1::FormShow},         {"FormCreate", &TForm1::FormCreate},
    {"Button3Click", &TForm1::Button3Click}, {"Button1Click", &TForm1::Button1Click},
    {"Button4Click", &TForm1::Button4Click},
};
constexpr TPublished<TForm1> Published{Fields, Handlers};

struct TBannerLine {
    int Y;
    const char* Text;
};
const TBannerLine BannerLines[] = {
    {10, "『ソラヴィエ』を"},
    {30, "お買い求めいただき、まことにありがとうございます。"},
    {50, "このたびは、製品の不具合により、お客様各位に多大なご迷惑を"},
    {70, "おかけしましたこと、深くお詫び申し上げます。"},
    {95, "本プログラムは製品の不具合を修正するものです。"},
    {130, "[アップデート開始] ボタンで自動的にアップデートを開始します。"},
};

} // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    LoadLayout(*this, "TFORM1", Published);
}

void TForm1::FormCreate(TObject*) {
    // Signed division truncating toward zero: a screen narrower than the window gives a
    // negative position only from two pixels short on.
    SetLeft((Screen->Width() - Width()) / 2);
    SetTop((Screen->Height() - Height()) / 2);
    InstallDir = FolderArgument.empty() ? ReadInstallLocation() : FolderArgument;
    // What a screen reader reads of the banner, which is the window's only explanation.
    std::string text;
    for (const auto& line : BannerLines)
        text += std::string(text.empty() ? "" : "\r\n") + line.Text;
    Image1->SetCaption(text);
}

// Drawn at the display's own pixels: the rows of the gradient over the control's scaled height,
// the text at its scaled height and places. A bitmap drawn at 96 DPI and stretched would blur the
// six lines that are the window's whole explanation.
void TForm1::PaintBanner() {
    const int h = Image1->Height();
    const int w = Image1->Width();
    TCanvas& canvas = Image1->Canvas();
    for (int i = 0; i < h; ++i) {
        canvas.Brush().SetColor(((h - i) * 255 / h) << 16);
        canvas.FillRect({0, i, w, i + 1});
    }
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.Font().SetHeight(Image1->Scaled(16));
    canvas.Font().SetColor(0xFFFFFF);
    for (const auto& line : BannerLines)
        canvas.TextOut(Image1->Scaled(10), Image1->Scaled(line.Y), line.Text);
}

void TForm1::Rescaled() {
    PaintBanner();
}

void TForm1::FormShow(TObject*) {
    PaintBanner();
    if (!AskForTheFolder())
        Close();
}

bool TForm1::AskForTheFolder() {
    // A folder that is not there (moved, deleted) is as good as none; one that cannot be looked
    // at for another reason is left for the update to report.
    if (InstallDir != L"") {
        const DWORD attributes = GetFileAttributesW(InstallDir.c_str());
        const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            error != ERROR_INVALID_NAME && error != ERROR_BAD_NETPATH)
            return true;
    }
    if (Application->MessageBox(MissingInstallationQuestion(), L"ご注意", MB_YESNO) != IDYES)
        return false;
    Form3->ShowModal();
    if (Form3->Recorded().empty())
        return false;
    InstallDir = Form3->Recorded();
    return true;
}

void TForm1::Button1Click(TObject*) {
    // Disabled before anything is let through, so that no second update and no exit can start
    // while this one runs.
    Button1->SetEnabled(false);
    Button3->SetEnabled(false);
    Application->ProcessMessages();
    try {
        TWaitCursor wait;
        ApplyUpdateSet(InstallDir);
    } catch (...) {
        ShowFailure();
        // Ready for another try in the same window, once the player has seen why.
        Button1->SetEnabled(true);
        Button3->SetEnabled(true);
        return;
    }
    MessageDlg("アップデート完了しました", mtInformation, mbOK, 0);
    Close();
}

void TForm1::ShowFailure() {
    try {
        throw;
    } catch (const Exception& e) {
        TWin32ProgramSource programs;
        const TFailureReply reply = ReplyToFailure(e, IsElevated(), programs, InstallDir);
        if (!reply.AskElevation) {
            Application->MessageBox(reply.Text, Application->Title(), MB_OK | MB_ICONSTOP);
            return;
        }
        if (Application->MessageBox(reply.Text, Application->Title(), MB_YESNO | MB_ICONQUESTION) !=
            IDYES)
            return;
        // The new copy must not find this one's guard; this one ends as soon as it has started.
        if (ReleaseSingleInstance)
            ReleaseSingleInstance();
        if (RunElevated(InstallDir))
            Close();
        else if (TakeSingleInstance)
            TakeSingleInstance();
    } catch (...) {
        HandleException();
    }
}

void TForm1::Button3Click(TObject*) {
    Close();
}

void TForm1::Button4Click(TObject*) {
    // Whatever the dialog records takes effect at the next start: InstallDir stays as read.
    Form3->ShowModal();
}

bool TForm1::ExtractPayload(std::string ResName, TStream& NewFile) {
    TResourceStream source(HInstance(), ResName, RT_RCDATA);
    DecodePackedStream(source, NewFile);
    return true;
}

void TForm1::ApplyUpdateSet(const std::wstring& Folder) {
    // Every digest first: a payload without one is refused before any file is touched.
    std::span<const std::uint8_t> digests;
    FindResourceBytes(HInstance(), "DIGESTS", RT_RCDATA, digests); // none: empty, refused
    std::vector<TUpdateItem> items;
    for (const auto& entry : UpdateSet)
        // A record without its trailing separator still means the folder itself, never a file
        // beside it named after it.
        items.push_back(
            {JoinPath(Folder, entry.FileName), Digest::Find(digests, entry.ResourceName)});
    ApplyUpdate(Win32FileSystemBackend(), items, [](std::size_t Index, TStream& NewFile) {
        ExtractPayload(UpdateSet[Index].ResourceName, NewFile);
    });
}
