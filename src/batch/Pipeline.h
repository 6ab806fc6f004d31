// The three parts of every run, dry run and undo: a plan, which locks the
// folder, recovers what an interrupted run left, and finds and checks
// everything before anything is written; the files staged into a sink (the
// frame step EnlargeFrame over the plan's frames, in turn or on workers, or
// for an undo the store's kept files); and for a run and an undo the commit
// of their transaction. Internal to the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "Gate.h"
#include "Transaction.h"

// One frame of the run, in list order. A later name of a file that an
// earlier frame already enlarges (a link to it) is counted but not enlarged.
struct FrameJob {
    FrameFile file;  // read through the folder the plan opened; shown as FFrameFiles holds it
    Target target;
    bool enlarge = true;
};

// The frame a run is at, for the outcome of one that fails there.
struct FrameInHand {
    std::string path;
    std::optional<CanvasSize> size;
};

enum class PlanFor { Run, DryRun };

// What a run knows before it writes anything.
struct RunPlan {
    std::optional<TWorkFolder> work;  // held until the plan goes
    // What the plan found of an interrupted run in the folder: a run rolled
    // it back or tidied it; a dry run found one that a run would.
    Recovery recovered = Recovery::Nothing;
    // The interrupted run had finished with the same increases and depth:
    // it was this run, ended after it was done, and is not run again.
    bool sameRunFinished = false;
    bool listFound = false;
    Target list;
    std::vector<CanvasSize> sizes;  // each frame's, once all are checked
    bool framesChecked = false;
    std::vector<FrameJob> jobs;
    FrameInHand inHand;  // the frame being checked, while one is
};

// Locks the folder FFolder (a dry run only looks), rolls back or tidies
// what an interrupted run left (a dry run only checks that it could), finds
// the list file and the frames (into FFrameFiles) and checks every frame
// through the gate: it must lead to a regular file inside the folder's
// tree, be readable, pass the header rules, give a valid enlarged size and
// be writable. A folder is thereby never left half done with a list file
// that no longer matches its frames. Stops with listFound false in a
// folder without a list file. Throws the first failure; `plan` then holds
// how far it got.
// The run's depth, and the command's other folders (see BatchHost), come
// from `host`.
void PlanRun(const std::string& FFolder, int32_t dx, int32_t dy, PlanFor purpose, const BatchHost& host,
             TStringList& FFrameFiles, RunPlan& plan);

// The list file read through the plan's folder, its old content's hash, and
// its lines adjusted (see AdjustListLines) into `text`.
struct AdjustedList {
    TContentHash old;
    std::string text;
};
AdjustedList AdjustPlannedList(const RunPlan& plan, TStringList& FListLines, int32_t dx,
                               const CenterxSeen& seen = nullptr);

// The frame step over every frame to enlarge, into `sink`: in turn on the
// calling thread, or with host.workers above 1 on worker threads, with the
// same entries, progress, Image1 and first failure. `inHand` names the
// frame that failed, when one did.
void EnlargeFrames(const std::vector<FrameJob>& jobs, int32_t dx, int32_t dy, TImage& Image1, const BatchHost& host,
                   TFrameSink& sink, FrameInHand& inHand);

// The run's sink: each frame's new file staged in the transaction as entry
// FrameId(index), for the target the plan admitted.
class TStagingSink : public TFrameSink {
public:
    TStagingSink(TTransaction& transaction, const std::vector<FrameJob>& jobs)
        : FTransaction(transaction), FJobs(jobs) {}
    StoreEntry Take(size_t index, const FrameFile& file, const TContentHash& old, const FileEncoder& encode) override;
    void Add(size_t index, StoreEntry entry) override;

private:
    TTransaction& FTransaction;
    const std::vector<FrameJob>& FJobs;
};

// What an undo knows before it writes anything: the last completed run's
// record, checked against the folder through the gate.
struct UndoPlan {
    std::optional<TWorkFolder> work;
    Recovery recovered = Recovery::Nothing;
    bool found = false;  // a completed run whose files can be put back
    // Per file: the undo's own entry (its new content is what the store
    // kept) and the file it replaces.
    std::vector<std::pair<StoreEntry, Target>> entries;
};

// Locks the folder, recovers it as a run does, and checks that every file
// still holds what the last run wrote and that the store still holds whole
// what it replaced. Refuses with EUndoRefused, changing nothing.
void PlanUndo(const std::string& FFolder, UndoPlan& plan);

// The undo's sink: each file's old content staged from the undo store, as a
// second name of the kept file (a copy where the file system has no links).
void StageKeptFiles(const UndoPlan& plan, TTransaction& transaction);

// The transaction's id of the frame at index i of the run's list.
std::string FrameId(size_t index);
