// The frames of a run enlarged on worker threads, for the command line.
//
// Each worker reads, draws and writes its frame to a temporary file beside
// it on its own; then it waits for its turn, and the frames take their new
// content strictly in list order. A failure therefore leaves exactly the
// frames before it replaced and the frames after it untouched, as the run
// on one thread does. What overlaps is the work before the turn and what
// follows it: starting the new content's way to the disk, and letting go of
// replaced content that no spare file took (a wait for the disk on a file
// system that discards freed blocks at once).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "FrameSteps.h"

namespace {

// Threads that only let go of replaced files: each release may wait for the
// disk, and the waits overlap. They hold no pixels.
constexpr int kReleaseThreads = 8;
// Replaced files waiting for a release thread; more make the workers wait,
// so open files stay few.
constexpr size_t kMaxWaitingReleases = 64;

class TReleasePool {
public:
    explicit TReleasePool(int threads) {
        for (int i = 0; i < threads; ++i) FThreads.emplace_back([this] { Run(); });
    }
    ~TReleasePool() {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FClosing = true;
        }
        FNotEmpty.notify_all();
        for (std::thread& thread : FThreads) thread.join();
    }
    TReleasePool(const TReleasePool&) = delete;
    TReleasePool& operator=(const TReleasePool&) = delete;

    void Add(TReplacedFile file) {
        {
            std::unique_lock<std::mutex> lock(FLock);
            FNotFull.wait(lock, [this] { return FWaiting.size() < kMaxWaitingReleases; });
            FWaiting.push_back(std::move(file));
        }
        FNotEmpty.notify_one();
    }

private:
    void Run() {
        for (;;) {
            TReplacedFile file;
            {
                std::unique_lock<std::mutex> lock(FLock);
                FNotEmpty.wait(lock, [this] { return FClosing || !FWaiting.empty(); });
                if (FWaiting.empty()) return;
                file = std::move(FWaiting.front());
                FWaiting.pop_front();
            }
            FNotFull.notify_one();
        }  // `file` goes here, outside the lock
    }

    std::mutex FLock;
    std::condition_variable FNotEmpty;
    std::condition_variable FNotFull;
    std::deque<TReplacedFile> FWaiting;
    bool FClosing = false;
    std::vector<std::thread> FThreads;
};

// How far one frame got before its turn.
struct FrameOutcome {
    bool sized = false;  // Image1's size was worked out
    CanvasSize size{};
    bool drawn = false;  // the surface holds the enlarged frame
    std::unique_ptr<TFileReplacement> replacement;
    std::exception_ptr failure;
};

class TWorkerRun {
public:
    TWorkerRun(const std::vector<FrameJob>& frames, int32_t dx, int32_t dy, BatchHost& host, TSpareFiles* spares)
        : FFrames(frames), FDx(dx), FDy(dy), FHost(host), FSpares(spares), FReleases(kReleaseThreads) {}

    void Work() {
        TBitmap picture, surface;
        FrameBuffers buffers;
        buffers.spareFiles = FSpares;
        for (size_t i; (i = FNext++) < FFrames.size() && !FFailed;) {
            FrameOutcome outcome;
            if (FFrames[i].enlarge) outcome = Prepare(FFrames[i].path, picture, surface, buffers);
            std::unique_lock<std::mutex> lock(FLock);
            FTurn.wait(lock, [&] { return FDone == i || FFailed; });
            if (FFailed) return;  // an earlier frame failed: this one stays as it was
            TakeTurn(i, outcome, surface, lock);
        }
    }

    void Stop() {
        std::lock_guard<std::mutex> guard(FLock);
        FFailed = true;
        FTurn.notify_all();
    }

    // Gives Image1 what the run on one thread would have left in it.
    void ShowOn(TImage& Image1) {
        if (FSized) {
            Image1.Width = FShownSize.width;
            Image1.Height = FShownSize.height;
        }
        if (FDrawn) {
            std::swap(Image1.Picture, FShown);
            Image1.HasPicture = true;
        }
        if (FSized || FDrawn) Image1.Changed();
    }

    std::exception_ptr Failure() const { return FFailure; }

private:
    FrameOutcome Prepare(const std::string& path, TBitmap& picture, TBitmap& surface, FrameBuffers& buffers) {
        FrameOutcome outcome;
        try {
            ReadWholeFile(path, buffers.fileBytes);
            const TBmpFrame frame(buffers.fileBytes);
            outcome.size = ControlSize(frame, FDx, FDy);
            outcome.sized = true;
            DrawFrame(frame, FDx, FDy, FHost.bitsPerPixel, picture, surface);
            outcome.drawn = true;
            outcome.replacement = WriteFrame(path, surface, FHost.bitsPerPixel, buffers);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    }

    // Frame i's turn: every frame before it has its new content.
    void TakeTurn(size_t i, FrameOutcome& outcome, TBitmap& surface, std::unique_lock<std::mutex>& lock) {
        if (outcome.sized) {
            FSized = true;
            FShownSize = outcome.size;
        }
        if (outcome.drawn && FHost.showPictures) {
            std::swap(FShown, surface);  // the worker draws its next frame on the one shown before
            FDrawn = true;
        }
        TReplacedFile replaced;
        if (!outcome.failure) {
            try {
                if (outcome.replacement) replaced = outcome.replacement->Commit();
                if (FHost.progress) FHost.progress(i + 1, FFrames.size());
            } catch (...) {
                outcome.failure = std::current_exception();
            }
        }
        if (outcome.failure) {
            FFailure = outcome.failure;
            FFailed = true;
        } else {
            FDone = i + 1;
        }
        FTurn.notify_all();
        lock.unlock();
        // Only freeing space may wait for the disk; the rest is quick here.
        if (replaced.FreesSpace()) FReleases.Add(std::move(replaced));
    }

    const std::vector<FrameJob>& FFrames;
    const int32_t FDx;
    const int32_t FDy;
    BatchHost& FHost;
    TSpareFiles* const FSpares;

    std::atomic<size_t> FNext{0};
    std::mutex FLock;
    std::condition_variable FTurn;
    size_t FDone = 0;  // frames with their new content, in order
    std::atomic<bool> FFailed{false};
    std::exception_ptr FFailure;

    // What Image1 shows: the latest frame, in order, that got as far.
    bool FSized = false;
    CanvasSize FShownSize{};
    bool FDrawn = false;
    TBitmap FShown;

    TReleasePool FReleases;  // last: emptied before anything above goes
};

}  // namespace

void EnlargeFramesOnWorkers(const std::vector<FrameJob>& frames, int32_t dx, int32_t dy, TImage& Image1,
                            BatchHost& host, TSpareFiles* spares) {
    TWorkerRun run(frames, dx, dy, host, spares);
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
    run.ShowOn(Image1);
    if (run.Failure()) std::rethrow_exception(run.Failure());
}
