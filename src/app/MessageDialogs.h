// The standard message dialog: modal, centred on the screen, the text
// word-wrapped at half the screen's width and broken at line feeds, the
// icon left of the text.
#pragma once

#include "Dialogs.h"

class TMessageDialogs : public IMessageDialogs {
public:
    void ShowMessage(const std::string& text, DialogKind kind, DialogButton button) override;
};
