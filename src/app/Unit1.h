// The main window: the folder field, the two increases, "Start resizing",
// the drawing surface of a run and the Info button. The unit, the class and
// the controls keep the designer's names: Unit1 is the main window's unit,
// Edit1 the folder field, Button1 "..." (the folder picker), Button2 "Start
// resizing", IncX and IncY the two increases, Image1 the drawing surface,
// Label1 to Label3 the captions, SpeedButton1 the Info button; a handler is
// named after its control and event (Button2Click).
#pragma once

#include <memory>
#include <string>

#include "Controls.h"
#include "FolderDrop.h"
#include "MessageDialogs.h"
#include "StringList.h"

class TForm1 : public TForm {
public:
    TForm1();

    TEdit* Edit1;
    TButton* Button1;
    TButton* Button2;
    TSpinEdit* IncX;
    TLabel* Label1;
    TLabel* Label2;
    TSpinEdit* IncY;
    TImageControl* Image1;
    TLabel* Label3;
    TSpeedButton* SpeedButton1;

    void FormCreate(TObject& Sender);
    void Button2Click(TObject& Sender);
    void FormClose(TObject& Sender, TCloseAction& Action);
    void Button1Click(TObject& Sender);
    void SpeedButton1Click(TObject& Sender);
    // The system menu's "Undo last run", for the folder in Edit1.
    void UndoLastRunClick(TObject& Sender);
    // A folder or file dropped on the window, from Explorer or elsewhere.
    void FormDropFolder(const std::string& Folder);

private:
    std::string LoadFolderSetting();
    void SaveFolderSetting();

    std::string FFolder;
    std::unique_ptr<TStringList> FFrameFiles;
    std::unique_ptr<TStringList> FListLines;
    TMessageDialogs FDialogs;
    // Declared last: it is revoked first, while the window is still whole.
    std::unique_ptr<TFolderDrop> FFolderDrop;
};

extern TForm1* Form1;

// The Info box text: what the program is for, then a mail and a web address.
extern const char* const kInfoText;
