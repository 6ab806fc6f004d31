// The three parts of every run and dry run: a plan, which finds and checks
// everything before anything is written; the frame step (EnlargeFrame) over
// the plan's frames, in turn or on workers, into a sink; and for a run the
// commit of its transaction. Internal to the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "FolderLock.h"
#include "Transaction.h"

// One frame of the run, in list order. A later name of a file that an
// earlier frame already enlarges (a link to it) is counted but not enlarged.
struct FrameJob {
    std::string path;
    bool enlarge;
};

// Frames that are links to one file enlarge that file once.
std::vector<FrameJob> FrameJobs(const TStringList& frames);

// The frame a run is at, for the outcome of one that fails there.
struct FrameInHand {
    std::string path;
    std::optional<CanvasSize> size;
};

// Every frame must be readable, pass the header rules, give a valid
// enlarged size and be writable. A folder is thereby never left half done
// with a list file that no longer matches its frames. Returns each frame's
// size as its header gives it.
std::vector<CanvasSize> CheckFrames(const TStringList& frames, int32_t dx, int32_t dy, std::vector<uint8_t>& bytes,
                                    FrameInHand& inHand);

enum class PlanFor { Run, DryRun };

// What a run knows before it writes anything.
struct RunPlan {
    std::optional<TFolderLock> lock;  // held until the plan goes
    // A run rolled back an interrupted run in the folder first; a dry run
    // found one that a run would roll back.
    bool rolledBack = false;
    bool listFound = false;
    std::vector<CanvasSize> sizes;  // each frame's, once all are checked
    bool framesChecked = false;
    std::vector<FrameJob> jobs;
    FrameInHand inHand;  // the frame being checked, while one is
};

// Locks the folder FFolder (a dry run only looks), rolls back an
// interrupted run (a dry run only checks that it could), finds the list
// file and the frames (into FFrameFiles) and checks every frame. Stops with
// listFound false in a folder without a list file. Throws the first
// failure; `plan` then holds how far it got.
void PlanRun(const std::string& FFolder, int32_t dx, int32_t dy, PlanFor purpose, TStringList& FFrameFiles,
             RunPlan& plan);

// The frame step over every frame to enlarge, into `sink`: in turn on the
// calling thread, or with host.workers above 1 on worker threads, with the
// same entries, progress, Image1 and first failure. `inHand` names the
// frame that failed, when one did.
void EnlargeFrames(const std::vector<FrameJob>& jobs, int32_t dx, int32_t dy, TImage& Image1, const BatchHost& host,
                   TFrameSink& sink, FrameInHand& inHand);

// The run's sink: each frame's new file staged in the transaction as entry
// FrameId(index).
class TStagingSink : public TFrameSink {
public:
    explicit TStagingSink(TTransaction& transaction) : FTransaction(transaction) {}
    StoreEntry Take(size_t index, const std::string& path, const TContentHash& old, const FileEncoder& encode) override;
    void Add(StoreEntry entry) override;

private:
    TTransaction& FTransaction;
};

// Runs `work`, which returns how it ended, and turns that, or the failure
// it throws, into an outcome; a failure names the frame that `inHand`
// (where given) holds then.
RunOutcome OutcomeOf(const FrameInHand* inHand, const std::function<RunEnd(RunOutcome&)>& work);

// The transaction's id of the frame at index i of the run's list.
std::string FrameId(size_t index);
