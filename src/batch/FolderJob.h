// One folder's run, dry run or undo, in the steps that a command over many
// folders takes for all of them together (RunFolders), with one flush of
// the file system between steps; RunFolder, DryRunFolder and UndoFolder
// take the same steps for one folder, each step flushing its own work.
// Internal to the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Pipeline.h"
#include "Transaction.h"

class TFolderJob {
public:
    // `members`: the window's, which the run fills; none for a job of its own.
    TFolderJob(FolderWork work, const std::string& typedFolder, int32_t dx, int32_t dy, const BatchHost& host,
               const RunMembers* members, TTransaction::Flushing flushing);
    TFolderJob(const TFolderJob&) = delete;
    TFolderJob& operator=(const TFolderJob&) = delete;

    // The steps, in this order. Each does nothing once the job is over: it
    // failed or was refused (and everything it did was rolled back), it had
    // nothing to do, or it is done. Prepare: the plan, every new file
    // staged and the record written (a dry run does everything here).
    void Prepare();
    void Replace();
    void Mark();
    void Tidy();
    // Ends the job with `failure` (a flush the caller made for it failed):
    // what it did is rolled back.
    void Fail(std::exception_ptr failure);

    // Prepared, and its commit leaves the flushes between its steps to the
    // caller: Root() is then the folder whose file system is to be flushed.
    bool LeavesFlushesToCaller() const;
    const TFolder& Root() const;
    size_t Frames() const;

    RunOutcome& Outcome() { return FOutcome; }
    const DryRunReport& Report() const { return FReport; }

private:
    void Step(const std::function<void()>& step);
    void Finish(RunEnd end);
    void PrepareRun();
    void PrepareDryRun();
    void PrepareUndo();

    FolderWork FWork;
    std::string FTyped;
    int32_t FDx;
    int32_t FDy;
    BatchHost FHost;
    struct Own {
        std::string FFolder;
        TStringList FFrameFiles;
        TStringList FListLines;
        TImage Image1;
    } FOwn;
    RunMembers FMembers;
    TTransaction::Flushing FFlushing;
    RunPlan FPlan;
    UndoPlan FUndo;
    std::optional<TTransaction> FTransaction;
    RunOutcome FOutcome;
    DryRunReport FReport;
    bool FOver = false;
};
