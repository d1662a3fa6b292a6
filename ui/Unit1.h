// TForm1, the updater's main window: the banner, the start and exit buttons, and the update it
// drives; InstallDir, the install folder read while the window is created.
#pragma once

#include <string>

#include "classlib/forms/win32/Application.h"
#include "classlib/streams/Streams.h"

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* AOwner);

    // Published: bound by name to the layout "TFORM1".
    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button3 = nullptr;
    void FormShow(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    // No control of the layout is bound to it.
    void Button4Click(TObject* Sender);

protected:
    void Rescaled() override;

private:
    void PaintBanner();
    // After a failed update: the box that says what to do, and what the player answers.
    void ShowFailure();
    // Nothing recorded, or the recorded folder gone: the player may point at the folder by hand.
    // True when a folder is known for this run.
    bool AskForTheFolder();
    // Decodes the RCDATA resource ResName into NewFile, the new file of its target. Depends on
    // its arguments alone. Returns true; failures raise.
    static bool ExtractPayload(std::string ResName, TStream& NewFile);
    // Every entry of UpdateSet, in order, into Folder, as one step: all four files are replaced,
    // or none is and the first failure raises.
    static void ApplyUpdateSet(const std::wstring& Folder);

    friend struct TForm1TestAccess;
};

extern TForm1* Form1;
// The install folder as recorded, trailing separator included; "" until FormCreate reads it.
// Wide text: the folder may have any name Windows can hold.
extern std::wstring InstallDir;
// The folder an elevated copy was started for (AcceptedFolderArgument); set by WinMain before the
// window is created, and then used in place of the record.
extern std::wstring FolderArgument;
// Set by WinMain: lets go of the single-instance guard, before a copy of the program is started
// to take this one's place, and takes it again when that copy did not start.
extern void (*ReleaseSingleInstance)();
extern void (*TakeSingleInstance)();
