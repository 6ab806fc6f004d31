#include "Pipeline.h"

void ShowOutcome(const RunOutcome& outcome, IMessageDialogs& dialogs) {
    switch (outcome.end) {
        case RunEnd::Finished:
            dialogs.ShowMessage(outcome.message, DialogKind::None, DialogButton::Ok);
            // Done, but something of the store was left behind: say what.
            if (!outcome.warning.empty()) dialogs.ShowMessage(outcome.warning, DialogKind::Warning, DialogButton::Ok);
            break;
        case RunEnd::NoListFile:
            dialogs.ShowMessage(outcome.message, DialogKind::Warning, DialogButton::Abort);
            break;
        case RunEnd::NothingToUndo:
            dialogs.ShowMessage(outcome.message, DialogKind::Information, DialogButton::Ok);
            break;
        default:
            std::rethrow_exception(outcome.failure);
    }
}

void RunBatch(const std::string& typedFolder, int32_t dx, int32_t dy, std::string& FFolder, TStringList& FFrameFiles,
              TStringList& FListLines, TImage& Image1, IMessageDialogs& dialogs, const BatchHost& host) {
    ShowOutcome(RunFolder(typedFolder, dx, dy, {FFolder, FFrameFiles, FListLines, Image1}, host), dialogs);
}
