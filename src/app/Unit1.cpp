#include "Unit1.h"

#include <shlobj.h>

#include "Batch.h"
#include "CommandLine.h"
#include "CommonTools.h"
#include "FolderCompletion.h"
#include "FolderSetting.h"
#include "ScreenDepth.h"
#include "Unit1Form.h"

TForm1* Form1 = nullptr;

const char* const kInfoText =
    "Olvastra enlarges the canvas of an animation's BMP frames and keeps its liste.txt in step.\n"
    "Mail: olvastra@example.com\n"
    "Web: https://www.example.com/olvastra";

TForm1::TForm1()
    : TForm(kForm1),
      Edit1(&Component<TEdit>("Edit1")),
      Button1(&Component<TButton>("Button1")),
      Button2(&Component<TButton>("Button2")),
      IncX(&Component<TSpinEdit>("IncX")),
      Label1(&Component<TLabel>("Label1")),
      Label2(&Component<TLabel>("Label2")),
      IncY(&Component<TSpinEdit>("IncY")),
      Image1(&Component<TImageControl>("Image1")),
      Label3(&Component<TLabel>("Label3")),
      SpeedButton1(&Component<TSpeedButton>("SpeedButton1")) {
    OnCreate = [this](TObject& sender) { FormCreate(sender); };
    OnClose = [this](TObject& sender, TCloseAction& action) { FormClose(sender, action); };
    Button1->OnClick = [this](TObject& sender) { Button1Click(sender); };
    Button2->OnClick = [this](TObject& sender) { Button2Click(sender); };
    SpeedButton1->OnClick = [this](TObject& sender) { SpeedButton1Click(sender); };
    AddSystemMenuItem("Undo last run", [this](TObject& sender) { UndoLastRunClick(sender); });
    FFolderDrop =
        std::make_unique<TFolderDrop>(Handle(), [this](const std::string& folder) { FormDropFolder(folder); });
    // The folder field suggests the folders below what is typed; without
    // OLE on this thread it stays a plain field.
    CompleteFolderNames(Edit1->Handle());
}

void TForm1::FormCreate(TObject&) {
    FFrameFiles = std::make_unique<TStringList>();
    FListLines = std::make_unique<TStringList>();
    // A folder the program was started with takes the remembered folder's
    // place, which then plays no part.
    const std::optional<std::string> started = CommandLineFolder();
    Edit1->SetText(started ? *started : LoadFolderSetting());
}

void TForm1::Button2Click(TObject&) {
    BatchHost host;
    host.bitsPerPixel = OutputBitsPerPixel(ScreenBitsPerPixel());
    RunBatch(Edit1->Text(), IncX->Value(), IncY->Value(), FFolder, *FFrameFiles, *FListLines, Image1->Model, FDialogs,
             host);
}

void TForm1::FormClose(TObject&, TCloseAction&) {
    // The folder is stored first: when that fails, the window stays open
    // with both lists, and a later close tries again.
    SaveFolderSetting();
    FFrameFiles.reset();
    FListLines.reset();
}

void TForm1::Button1Click(TObject&) {
    // The picker opens at the field's folder. A confirmed folder goes to the
    // field with a trailing backslash; a cancel keeps the field as it is.
    std::string folder;
    if (BrowseForFolder(CSIDL_DESKTOP, "Select Imagefolder", folder, Edit1->Text()))
        Edit1->SetText(AddBackslash(folder));
}

void TForm1::FormDropFolder(const std::string& folder) {
    // Only the field changes, as with the picker: nothing runs.
    Edit1->SetText(folder);
}

void TForm1::UndoLastRunClick(TObject&) {
    // An interrupted run is rolled back first, without a box of its own; a
    // refusal or failure goes to the standard error box.
    ShowOutcome(UndoFolder(Edit1->Text()), FDialogs);
}

void TForm1::SpeedButton1Click(TObject&) {
    FDialogs.ShowMessage(kInfoText, DialogKind::Information, DialogButton::Ok);
}

std::string TForm1::LoadFolderSetting() {
    return ::LoadFolderSetting();
}

void TForm1::SaveFolderSetting() {
    ::SaveFolderSetting(Edit1->Text());
}
