#include <algorithm>
#include <map>

#include "Batch.h"
#include "CommonTools.h"
#include "FileIo.h"
#include "FrameSteps.h"
#include "UndoStore.h"

namespace {

std::vector<std::pair<CanvasSize, size_t>> CountSizes(const std::vector<CanvasSize>& sizes) {
    std::map<CanvasSize, size_t> counted;
    for (const CanvasSize& size : sizes) ++counted[size];
    return {counted.begin(), counted.end()};
}

}  // namespace

void DryRunBatch(const std::string& typedFolder, int32_t dx, int32_t dy, BatchHost& host, DryRunReport& report) {
    report = DryRunReport{};
    const std::string FFolder = AddBackslash(typedFolder);
    const TFolderLock lock = LockFolder(FFolder, /*lookOnly=*/true);
    report.interruptedRun = PendingRecovery(FFolder) == Recovery::RolledBack;
    const std::string listPath = MatchFileNameCase(FFolder, "liste.txt");
    if (!FileExists(listPath)) {
        host.dialogs.ShowMessage(kNoListFileText, DialogKind::Warning, DialogButton::Abort);
        return;
    }
    TStringList frames;
    FindFiles(FFolder, frames, "BMP");
    report.listFound = true;
    report.frames = static_cast<size_t>(frames.Count());

    FrameBuffers buffers;
    const std::vector<CanvasSize> sizes = CheckFrames(frames, dx, dy, buffers.fileBytes);
    report.sizesBefore = CountSizes(sizes);
    std::vector<CanvasSize> enlarged;
    for (const CanvasSize& size : sizes) enlarged.push_back(EnlargedSize(size.width, size.height, dx, dy));
    report.sizesAfter = CountSizes(enlarged);
    report.framesChecked = true;

    TStringList lines, splitList;
    lines.LoadFromFile(listPath);
    AdjustListLines(lines, splitList, dx, [&](int32_t before, int32_t after) {
        ++report.centerxEntries;
        if (before == after) return;
        const bool first = report.centerxChanged++ == 0;
        report.fromLow = first ? before : std::min(report.fromLow, before);
        report.fromHigh = first ? before : std::max(report.fromHigh, before);
        report.toLow = first ? after : std::min(report.toLow, after);
        report.toHigh = first ? after : std::max(report.toHigh, after);
    });
    CheckFileWritable(listPath);
    report.listAdjusted = true;

    const std::vector<FrameJob> jobs = FrameJobs(frames);
    TBitmap picture, surface;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].enlarge) {
            ReadWholeFile(jobs[i].path, buffers.fileBytes);
            const TBmpFrame frame(buffers.fileBytes);
            DrawFrameToWrite(frame, dx, dy, WrittenDepth(frame, host.bitsPerPixel), picture, surface, buffers);
        }
        if (host.progress) host.progress(i + 1, jobs.size());
    }
    host.dialogs.ShowMessage("Finished", DialogKind::None, DialogButton::Ok);
}
