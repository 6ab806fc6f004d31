// The standard message dialog as the batch run and the Info box see it. The
// window program shows real dialogs; tests and the command line record them.
#pragma once

#include <string>

enum class DialogKind {
    None,         // caption: the application title; no icon
    Warning,      // caption "Warning", exclamation icon
    Information,  // caption "Information", information icon
};

enum class DialogButton {
    Ok,     // default and cancel button
    Abort,  // "&Abort": neither default nor cancel
};

class IMessageDialogs {
public:
    virtual ~IMessageDialogs() = default;
    // Modal: returns when the box was closed, however it was closed.
    virtual void ShowMessage(const std::string& text, DialogKind kind, DialogButton button) = 0;
};
