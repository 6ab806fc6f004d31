#include <cstdio>

#include "CommonTools.h"
#include "Exceptions.h"
#include "FileRead.h"
#include "NewFile.h"
#include "Pipeline.h"
#include "Transaction.h"

namespace {

const char* const kListId = "list";
const char* const kNoListFileText = "No Liste.txt File Found. Aborting.\nPlease enter the correct Folder";

RunEnd EndOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EFolderBusy&) {
        return RunEnd::FolderHeld;
    } catch (const EStoreRefused&) {
        return RunEnd::Refused;
    } catch (const EUndoRefused&) {
        return RunEnd::Refused;
    } catch (...) {
        return RunEnd::Failed;
    }
}

}  // namespace

std::string FrameId(size_t index) {
    char id[32];
    std::snprintf(id, sizeof id, "f%06llu", static_cast<unsigned long long>(index));
    return id;
}

StoreEntry TStagingSink::Take(size_t index, const std::string& path, const TContentHash& old,
                              const FileEncoder& encode) {
    return FTransaction.Stage(FrameId(index), path, old, [&](TNewFile& file) {
        encode([&](std::span<const uint8_t> bytes) { file.Write(bytes); });
    });
}

void TStagingSink::Add(StoreEntry entry) {
    FTransaction.Add(std::move(entry));
}

RunOutcome OutcomeOf(const FrameInHand* inHand, const std::function<RunEnd(RunOutcome&)>& work) {
    RunOutcome outcome;
    try {
        outcome.end = work(outcome);
    } catch (...) {
        outcome.failure = std::current_exception();
        outcome.end = EndOf(outcome.failure);
        outcome.message = FailureMessage(outcome.failure);
        if (inHand) {
            outcome.failedFrame = inHand->path;
            outcome.failedFrameSize = inHand->size;
        }
        return outcome;
    }
    switch (outcome.end) {
        case RunEnd::NoListFile:
            outcome.message = kNoListFileText;
            break;
        case RunEnd::NothingToUndo:
            outcome.message = "Nothing to undo";
            break;
        default:
            outcome.message = "Finished";
            break;
    }
    return outcome;
}

RunOutcome RunFolder(const std::string& typedFolder, int32_t dx, int32_t dy, const RunMembers& members,
                     const BatchHost& host) {
    RunPlan plan;
    return OutcomeOf(&plan.inHand, [&](RunOutcome& outcome) {
        const std::string& FFolder = members.FFolder = AddBackslash(typedFolder);
        try {
            PlanRun(FFolder, dx, dy, PlanFor::Run, members.FFrameFiles, plan);
        } catch (...) {
            outcome.rolledBack = plan.rolledBack;
            throw;
        }
        outcome.rolledBack = plan.rolledBack;
        if (!plan.listFound) return RunEnd::NoListFile;

        // Everything new is staged first; only a commit of all of it touches
        // the folder's files. Any failure before leaves them as they were.
        TTransaction transaction(FFolder,
                                 StoreRecord{"run", RecordTime(), dx, dy, host.bitsPerPixel, host.keepUndo, {}});
        try {
            TStringList splitList;
            AdjustListFile(FFolder, members.FListLines, splitList, dx,
                           [&](const std::string& path, const std::string& text) {
                               CheckFileWritable(path);
                               TContentHash old;
                               old.Add(ReadWholeFile(path));
                               transaction.Add(transaction.Stage(kListId, path, old, [&](TNewFile& file) {
                                   file.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
                               }));
                           });
            TStagingSink sink(transaction);
            EnlargeFrames(plan.jobs, dx, dy, members.Image1, host, sink, plan.inHand);
            transaction.Commit();
        } catch (...) {
            transaction.RollBackAfterFailure();
            throw;
        }
        return RunEnd::Finished;
    });
}

void ShowOutcome(const RunOutcome& outcome, IMessageDialogs& dialogs) {
    switch (outcome.end) {
        case RunEnd::Finished:
            dialogs.ShowMessage(outcome.message, DialogKind::None, DialogButton::Ok);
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

RunOutcome UndoFolder(const std::string& typedFolder) {
    return OutcomeOf(nullptr, [&](RunOutcome& outcome) {
        // An interrupted run is rolled back first, even where the undo then
        // fails or finds nothing.
        const UndoOutcome undone = UndoLastRun(AddBackslash(typedFolder), outcome.rolledBack);
        return undone == UndoOutcome::Undone ? RunEnd::Finished : RunEnd::NothingToUndo;
    });
}
