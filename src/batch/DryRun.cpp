#include <algorithm>
#include <map>

#include "CommonTools.h"
#include "FileRead.h"
#include "Pipeline.h"

namespace {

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

void Report(const RunPlan& plan, const TStringList& frames, int32_t dx, int32_t dy, DryRunReport& report) {
    report.interrupted = plan.recovered == Recovery::RolledBack ? Interrupted::RolledBack
                         : plan.recovered == Recovery::Finished ? Interrupted::Finished
                                                                : Interrupted::None;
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

RunOutcome DryRunFolder(const std::string& typedFolder, int32_t dx, int32_t dy, const BatchHost& host,
                        DryRunReport& report) {
    report = DryRunReport{};
    RunPlan plan;
    return OutcomeOf(&plan.inHand, [&](RunOutcome&) {
        const std::string FFolder = AddBackslash(typedFolder);
        TStringList frames;
        try {
            PlanRun(FFolder, dx, dy, host.bitsPerPixel, PlanFor::DryRun, frames, plan);
        } catch (...) {
            Report(plan, frames, dx, dy, report);
            throw;
        }
        Report(plan, frames, dx, dy, report);
        if (plan.sameRunFinished) return RunEnd::Finished;
        if (!plan.listFound) return RunEnd::NoListFile;

        TStringList lines;
        AdjustPlannedList(plan, lines, dx, [&](int32_t before, int32_t after) {
            ++report.centerxEntries;
            if (before == after) return;
            const bool first = report.centerxChanged++ == 0;
            report.fromLow = first ? before : std::min(report.fromLow, before);
            report.fromHigh = first ? before : std::max(report.fromHigh, before);
            report.toLow = first ? after : std::min(report.toLow, after);
            report.toHigh = first ? after : std::max(report.toHigh, after);
        });
        report.listAdjusted = true;

        TImage Image1;
        TCountingSink sink;
        BatchHost shown = host;
        shown.showsPicture = false;  // nothing to show: the frames stream
        EnlargeFrames(plan.jobs, dx, dy, Image1, shown, sink, plan.inHand);
        return RunEnd::Finished;
    });
}
