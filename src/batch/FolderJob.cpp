#include "FolderJob.h"

#include <algorithm>
#include <map>

#include "CommonTools.h"
#include "NewFile.h"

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

StoreRecord NewRecord(const std::string& kind, int32_t dx, int32_t dy, int depth, bool keep,
                      const std::string& command) {
    StoreRecord record;
    record.kind = kind;
    record.when = RecordTime();
    record.command = command;
    record.dx = dx;
    record.dy = dy;
    record.depth = depth;
    record.keep = keep;
    return record;
}

std::vector<std::pair<CanvasSize, size_t>> CountSizes(const std::vector<CanvasSize>& sizes) {
    std::map<CanvasSize, size_t> counted;
    for (const CanvasSize& size : sizes) ++counted[size];
    return {counted.begin(), counted.end()};
}

// The dry run's sink: every file encoded to its end, then dropped.
class TCountingSink : public TFrameSink {
public:
    StoreEntry Take(size_t, const FrameFile&, const TContentHash&, const FileEncoder& encode) override {
        encode([](std::span<const uint8_t>) {});
        return {};
    }
    void Add(size_t, StoreEntry) override {}
};

void ReportPlan(const RunPlan& plan, const TStringList& frames, int32_t dx, int32_t dy, DryRunReport& report) {
    report.interrupted = InterruptedOf(plan.recovered);
    report.sameRunFinished = plan.sameRunFinished;
    report.listFound = plan.listFound;
    report.frames = static_cast<size_t>(frames.Count());
    if (!plan.framesChecked) return;
    report.framesChecked = true;
    report.sizesBefore = CountSizes(plan.sizes);
    std::vector<CanvasSize> enlarged;
    for (const CanvasSize& size : plan.sizes) enlarged.push_back(EnlargedSize(size.width, size.height, dx, dy));
    report.sizesAfter = CountSizes(enlarged);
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

TFolderJob::TFolderJob(FolderWork work, const std::string& typedFolder, int32_t dx, int32_t dy, const BatchHost& host,
                       const RunMembers* members, TTransaction::Flushing flushing)
    : FWork(work),
      FTyped(typedFolder),
      FDx(dx),
      FDy(dy),
      FHost(host),
      FMembers(members ? *members : RunMembers{FOwn.FFolder, FOwn.FFrameFiles, FOwn.FListLines, FOwn.Image1}),
      FFlushing(flushing) {}

void TFolderJob::Finish(RunEnd end) {
    FOver = true;
    FOutcome.end = end;
    switch (end) {
        case RunEnd::NoListFile:
            FOutcome.message = kNoListFileText;
            break;
        case RunEnd::NothingToUndo:
            FOutcome.message = "Nothing to undo";
            break;
        default:
            FOutcome.message = "Finished";
            break;
    }
}

// A failure anywhere ends the job: what its transaction did is rolled back
// (or the failure says why it could not be), and the outcome names the
// frame the run was at.
void TFolderJob::Step(const std::function<void()>& step) {
    if (FOver) return;
    try {
        try {
            step();
        } catch (...) {
            if (FTransaction) FTransaction->RollBackAfterFailure();
            throw;
        }
    } catch (...) {
        FOver = true;
        FOutcome.failure = std::current_exception();
        FOutcome.end = EndOf(FOutcome.failure);
        FOutcome.message = FailureMessage(FOutcome.failure);
        if (FWork != FolderWork::Undo) {
            FOutcome.failedFrame = FPlan.inHand.path;
            FOutcome.failedFrameSize = FPlan.inHand.size;
        }
    }
}

void TFolderJob::Fail(std::exception_ptr failure) {
    Step([&] { std::rethrow_exception(failure); });
}

void TFolderJob::PrepareRun() {
    const std::string& FFolder = FMembers.FFolder = AddBackslash(FTyped);
    try {
        PlanRun(FFolder, FDx, FDy, PlanFor::Run, FHost, FMembers.FFrameFiles, FPlan);
    } catch (...) {
        FOutcome.interrupted = InterruptedOf(FPlan.recovered);
        throw;
    }
    FOutcome.interrupted = InterruptedOf(FPlan.recovered);
    FOutcome.sameRunFinished = FPlan.sameRunFinished;
    if (FPlan.sameRunFinished) return Finish(RunEnd::Finished);
    if (!FPlan.listFound) return Finish(RunEnd::NoListFile);

    // Everything new is staged first; only the commit of all of it touches
    // the folder's files.
    FTransaction.emplace(*FPlan.work, NewRecord("run", FDx, FDy, FHost.bitsPerPixel, FHost.keepUndo, FHost.commandId),
                         FFlushing);
    const AdjustedList list = AdjustPlannedList(FPlan, FMembers.FListLines, FDx);
    FTransaction->Add(FTransaction->Stage(kListId, FPlan.list, list.old,
                                          [&](TNewFile& file) {
                                              file.Write(std::span(reinterpret_cast<const uint8_t*>(list.text.data()),
                                                                   list.text.size()));
                                          }),
                      FPlan.list);
    TStagingSink sink(*FTransaction, FPlan.jobs);
    EnlargeFrames(FPlan.jobs, FDx, FDy, FMembers.Image1, FHost, sink, FPlan.inHand);
    FOutcome.frames = FPlan.jobs.size();
    FTransaction->WriteRecord();
}

void TFolderJob::PrepareDryRun() {
    const std::string FFolder = AddBackslash(FTyped);
    TStringList frames;
    try {
        PlanRun(FFolder, FDx, FDy, PlanFor::DryRun, FHost, frames, FPlan);
    } catch (...) {
        ReportPlan(FPlan, frames, FDx, FDy, FReport);
        throw;
    }
    ReportPlan(FPlan, frames, FDx, FDy, FReport);
    if (FPlan.sameRunFinished) return Finish(RunEnd::Finished);
    if (!FPlan.listFound) return Finish(RunEnd::NoListFile);

    TStringList lines;
    AdjustPlannedList(FPlan, lines, FDx, [&](int32_t before, int32_t after) {
        ++FReport.centerxEntries;
        if (before == after) return;
        const bool first = FReport.centerxChanged++ == 0;
        FReport.fromLow = first ? before : std::min(FReport.fromLow, before);
        FReport.fromHigh = first ? before : std::max(FReport.fromHigh, before);
        FReport.toLow = first ? after : std::min(FReport.toLow, after);
        FReport.toHigh = first ? after : std::max(FReport.toHigh, after);
    });
    FReport.listAdjusted = true;

    TImage Image1;
    TCountingSink sink;
    BatchHost shown = FHost;
    shown.showsPicture = false;  // nothing to show: the frames stream
    EnlargeFrames(FPlan.jobs, FDx, FDy, Image1, shown, sink, FPlan.inHand);
    FOutcome.frames = FPlan.jobs.size();
    Finish(RunEnd::Finished);
}

void TFolderJob::PrepareUndo() {
    // An interrupted run is dealt with first, even where the undo then
    // fails or finds nothing.
    try {
        PlanUndo(AddBackslash(FTyped), FUndo);
    } catch (...) {
        FOutcome.interrupted = InterruptedOf(FUndo.recovered);
        throw;
    }
    FOutcome.interrupted = InterruptedOf(FUndo.recovered);
    if (!FUndo.found) return Finish(RunEnd::NothingToUndo);
    const StoreRecord& run = FUndo.work->Store().record;
    FTransaction.emplace(*FUndo.work, NewRecord("undo", run.dx, run.dy, run.depth, false, FHost.commandId), FFlushing);
    StageKeptFiles(FUndo, *FTransaction);
    FOutcome.frames = FUndo.entries.size();
    FTransaction->WriteRecord();
}

void TFolderJob::Prepare() {
    Step([&] {
        switch (FWork) {
            case FolderWork::Run:
                return PrepareRun();
            case FolderWork::DryRun:
                return PrepareDryRun();
            case FolderWork::Undo:
                return PrepareUndo();
        }
    });
}

void TFolderJob::Replace() {
    Step([&] { FTransaction->ReplaceOriginals(); });
}

void TFolderJob::Mark() {
    Step([&] { FTransaction->MarkComplete(); });
}

void TFolderJob::Tidy() {
    Step([&] {
        FOutcome.warning = FTransaction->TidyUp();
        Finish(RunEnd::Finished);
    });
}

bool TFolderJob::LeavesFlushesToCaller() const {
    return !FOver && FTransaction && FTransaction->LeavesFlushesToCaller();
}

const TFolder& TFolderJob::Root() const {
    return FTransaction->Root();
}

size_t TFolderJob::Frames() const {
    return FPlan.jobs.size();
}

RunOutcome RunFolder(const std::string& typedFolder, int32_t dx, int32_t dy, const RunMembers& members,
                     const BatchHost& host) {
    TFolderJob job(FolderWork::Run, typedFolder, dx, dy, host, &members, TTransaction::Flushing::Own);
    job.Prepare();
    job.Replace();
    job.Mark();
    job.Tidy();
    return job.Outcome();
}

RunOutcome UndoFolder(const std::string& typedFolder) {
    TFolderJob job(FolderWork::Undo, typedFolder, 0, 0, BatchHost{}, nullptr, TTransaction::Flushing::Own);
    job.Prepare();
    job.Replace();
    job.Mark();
    job.Tidy();
    return job.Outcome();
}

RunOutcome DryRunFolder(const std::string& typedFolder, int32_t dx, int32_t dy, const BatchHost& host,
                        DryRunReport& report) {
    TFolderJob job(FolderWork::DryRun, typedFolder, dx, dy, host, nullptr, TTransaction::Flushing::Own);
    job.Prepare();
    report = job.Report();
    return job.Outcome();
}
