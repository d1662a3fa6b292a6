#include "ui/Unit1.h"

#include "classlib/core/Messages.h"
#include "classlib/forms/win32/Dialogs.h"
#include "classlib/forms/win32/Screen.h"
#include "classlib/streams/win32/ResourceStream.h"
#include "classlib/system/Paths.h"
#include "classlib/system/win32/Win32FileSystemBackend.h"
#include "install/InstallLocation.h"
#include "payload/DigestTable.h"
#include "payload/PackedStream.h"
#include "payload/Update.h"
#include "payload/UpdateSet.h"
#include "ui/Unit3.h"

TForm1* Form1 = nullptr;
std::wstring InstallDir = L"";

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
    InstallDir = ReadInstallLocation();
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
    if (InstallDir == L"") {
        Application->MessageBox(
            "インストール情報がみつかりません。先に製品のインストールを行ってください。", "ご注意",
            0);
        Close();
    }
}

void TForm1::Button1Click(TObject*) {
    // Disabled before anything is let through, so that no second update and no exit can start
    // while this one runs.
    Button1->SetEnabled(false);
    Button3->SetEnabled(false);
    Application->ProcessMessages();
    ApplyUpdateSet(InstallDir);
    MessageDlg("アップデート完了しました", mtInformation, mbOK, 0);
    Close();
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
