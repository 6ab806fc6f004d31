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
    } catch (const ERollBackUnfinished&) {
        return RunEnd::NotRolledBack;
    } catch (const EStoreRefused&) {
        return RunEnd::Refused;
    } catch (const EUndoRefused&) {
        return RunEnd::Refused;
    } catch (const ETargetRefused&) {
        return RunEnd::Refused;
    } catch (const EChangedMeanwhile&) {
        return RunEnd::Refused;
    } catch (...) {
        return RunEnd::Failed;
    }
}

Interrupted InterruptedOf(Recovery recovery) {
    switch (recovery) {
        case Recovery::RolledBack:
            return Interrupted::RolledBack;
        case Recovery::Finished:
            return Interrupted::Finished;
        default:
            return Interrupted::None;
    }
}

StoreRecord NewRecord(const std::string& kind, int32_t dx, int32_t dy, int depth, bool keep) {
    StoreRecord record;
    record.kind = kind;
    record.when = RecordTime();
    record.dx = dx;
    record.dy = dy;
    record.depth = depth;
    record.keep = keep;
    return record;
}

// Stages and commits everything `stage` puts into the transaction: any
// failure before the commit is done leaves every file as it was.
std::string Commit(TTransaction& transaction, const std::function<void()>& stage) {
    try {
        stage();
        return transaction.Commit();
    } catch (...) {
        transaction.RollBackAfterFailure();
        throw;
    }
}

}  // namespace

std::string FrameId(size_t index) {
    char id[32];
    std::snprintf(id, sizeof id, "f%06llu", static_cast<unsigned long long>(index));
    return id;
}

StoreEntry TStagingSink::Take(size_t index, const FrameFile&, const TContentHash& old, const FileEncoder& encode) {
    return FTransaction.Stage(FrameId(index), FJobs[index].target, old, [&](TNewFile& file) {
        encode([&](std::span<const uint8_t> bytes) { file.Write(bytes); });
    });
}

void TStagingSink::Add(size_t index, StoreEntry entry) {
    FTransaction.Add(std::move(entry), FJobs[index].target);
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
            PlanRun(FFolder, dx, dy, host.bitsPerPixel, PlanFor::Run, members.FFrameFiles, plan);
        } catch (...) {
            outcome.interrupted = InterruptedOf(plan.recovered);
            throw;
        }
        outcome.interrupted = InterruptedOf(plan.recovered);
        outcome.sameRunFinished = plan.sameRunFinished;
        if (plan.sameRunFinished) return RunEnd::Finished;
        if (!plan.listFound) return RunEnd::NoListFile;

        // Everything new is staged first; only a commit of all of it touches
        // the folder's files.
        TTransaction transaction(*plan.work, NewRecord("run", dx, dy, host.bitsPerPixel, host.keepUndo));
        outcome.warning = Commit(transaction, [&] {
            const AdjustedList list = AdjustPlannedList(plan, members.FListLines, dx);
            transaction.Add(
                transaction.Stage(kListId, plan.list, list.old,
                                  [&](TNewFile& file) {
                                      file.Write(std::span(reinterpret_cast<const uint8_t*>(list.text.data()),
                                                           list.text.size()));
                                  }),
                plan.list);
            TStagingSink sink(transaction, plan.jobs);
            EnlargeFrames(plan.jobs, dx, dy, members.Image1, host, sink, plan.inHand);
        });
        return RunEnd::Finished;
    });
}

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

RunOutcome UndoFolder(const std::string& typedFolder) {
    UndoPlan plan;
    return OutcomeOf(nullptr, [&](RunOutcome& outcome) {
        // An interrupted run is dealt with first, even where the undo then
        // fails or finds nothing.
        try {
            PlanUndo(AddBackslash(typedFolder), plan);
        } catch (...) {
            outcome.interrupted = InterruptedOf(plan.recovered);
            throw;
        }
        outcome.interrupted = InterruptedOf(plan.recovered);
        if (!plan.found) return RunEnd::NothingToUndo;
        const StoreRecord& run = plan.work->Store().record;
        TTransaction transaction(*plan.work, NewRecord("undo", run.dx, run.dy, run.depth, false));
        outcome.warning = Commit(transaction, [&] { StageKeptFiles(plan, transaction); });
        return RunEnd::Finished;
    });
}
