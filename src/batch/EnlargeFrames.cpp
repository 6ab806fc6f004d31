// The frame step over the frames of a run or dry run: in turn, or on
// worker threads for the command line.
//
// Each worker reads, draws and hands on its frame on its own; then it waits
// for its turn, and the frames join the run's sink strictly in list order.
// The first failure is therefore that of the run on one thread, and the
// frames after it are not staged.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Pipeline.h"

namespace {

// How far one frame got before its turn.
struct FrameOutcome {
    bool sized = false;  // Image1's size was worked out
    CanvasSize size{};
    bool staged = false;
    StoreEntry entry;
    std::exception_ptr failure;
};

class TWorkerRun {
public:
    TWorkerRun(const std::vector<FrameJob>& frames, int32_t dx, int32_t dy, const BatchHost& host, TFrameSink& sink)
        : FFrames(frames), FDx(dx), FDy(dy), FHost(host), FSink(sink) {}

    // The frame that failed first, in list order.
    size_t FailedAt() const { return FFailedAt; }

    void Work() {
        TBitmap picture;
        FrameBuffers buffers;
        for (size_t i; (i = FNext++) < FFrames.size() && !FFailed;) {
            FrameOutcome outcome;
            if (FFrames[i].enlarge) outcome = Prepare(FFrames[i].file, i, picture, buffers);
            std::unique_lock<std::mutex> lock(FLock);
            FTurn.wait(lock, [&] { return FDone == i || FFailed; });
            if (FFailed) return;  // an earlier frame failed: this one stays as it was
            TakeTurn(i, outcome);
        }
    }

    void Stop() {
        std::lock_guard<std::mutex> guard(FLock);
        FFailed = true;
        FTurn.notify_all();
    }

    // Gives Image1 the size the run on one thread would have left it; no
    // picture, which no host of workers shows.
    void SizeOn(TImage& Image1) const {
        if (!FSized) return;
        Image1.Width = FShownSize.width;
        Image1.Height = FShownSize.height;
        Image1.Changed();
    }

    std::exception_ptr Failure() const { return FFailure; }

private:
    FrameOutcome Prepare(const FrameFile& file, size_t index, TBitmap& picture, FrameBuffers& buffers) {
        FrameOutcome outcome;
        try {
            outcome.entry = EnlargeFrame(file, FDx, FDy, picture, nullptr, FHost.bitsPerPixel, buffers, FSink, index,
                                         [&](CanvasSize size) {
                                             outcome.size = size;
                                             outcome.sized = true;
                                         });
            outcome.staged = true;
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    }

    // Frame i's turn: every frame before it has its new content.
    void TakeTurn(size_t i, FrameOutcome& outcome) {
        if (outcome.sized) {
            FSized = true;
            FShownSize = outcome.size;
        }
        if (!outcome.failure) {
            try {
                if (outcome.staged) FSink.Add(i, std::move(outcome.entry));
                if (FHost.progress) FHost.progress(i + 1, FFrames.size());
            } catch (...) {
                outcome.failure = std::current_exception();
            }
        }
        if (outcome.failure) {
            FFailure = outcome.failure;
            FFailedAt = i;
            FFailed = true;
        } else {
            FDone = i + 1;
        }
        FTurn.notify_all();
    }

    const std::vector<FrameJob>& FFrames;
    const int32_t FDx;
    const int32_t FDy;
    const BatchHost& FHost;
    TFrameSink& FSink;

    std::atomic<size_t> FNext{0};
    std::mutex FLock;
    std::condition_variable FTurn;
    size_t FDone = 0;  // frames with their new content, in order
    std::atomic<bool> FFailed{false};
    std::exception_ptr FFailure;
    size_t FFailedAt = 0;

    // Image1's size: that of the latest frame, in order, that got as far.
    bool FSized = false;
    CanvasSize FShownSize{};
};

void EnlargeFramesOnWorkers(const std::vector<FrameJob>& frames, int32_t dx, int32_t dy, TImage& Image1,
                            const BatchHost& host, TFrameSink& sink, FrameInHand& inHand) {
    TWorkerRun run(frames, dx, dy, host, sink);
    const auto count = static_cast<size_t>(std::max(host.workers, 1));
    std::vector<std::thread> workers;
    try {
        for (size_t i = 0; i < std::min(count, frames.size()); ++i) workers.emplace_back([&run] { run.Work(); });
    } catch (...) {
        run.Stop();
        for (std::thread& worker : workers) worker.join();
        throw;
    }
    for (std::thread& worker : workers) worker.join();
    run.SizeOn(Image1);
    if (run.Failure()) {
        inHand = {frames[run.FailedAt()].file.shown, std::nullopt};
        std::rethrow_exception(run.Failure());
    }
    inHand = {};
}

}  // namespace

void EnlargeFrames(const std::vector<FrameJob>& jobs, int32_t dx, int32_t dy, TImage& Image1, const BatchHost& host,
                   TFrameSink& sink, FrameInHand& inHand) {
    if (host.workers > 1 && jobs.size() > 1) {
        EnlargeFramesOnWorkers(jobs, dx, dy, Image1, host, sink, inHand);
        return;
    }
    TBitmap picture;
    FrameBuffers buffers;
    bool sized = false;
    // A host that shows no picture still sees the last frame's size.
    const auto showSize = [&] {
        if (sized) Image1.Changed();
    };
    try {
        for (size_t i = 0; i < jobs.size(); ++i) {
            inHand = {jobs[i].file.shown, std::nullopt};
            if (jobs[i].enlarge)
                sink.Add(i, EnlargeFrame(jobs[i].file, dx, dy, picture, host.showsPicture ? &Image1 : nullptr,
                                         host.bitsPerPixel, buffers, sink, i, [&](CanvasSize size) {
                                             Image1.Width = size.width;
                                             Image1.Height = size.height;
                                             sized = true;
                                         }));
            if (host.progress) host.progress(i + 1, jobs.size());
        }
    } catch (...) {
        showSize();
        throw;
    }
    inHand = {};
    showSize();
}
