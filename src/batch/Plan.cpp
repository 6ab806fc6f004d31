#include <algorithm>
#include <set>

#include "CommonTools.h"
#include "FileRead.h"
#include "FolderSteps.h"
#include "Pipeline.h"
#include "Transaction.h"

// Only the headers, masks and colour tables are read here: the pixels are
// read once, by the frame step.
std::vector<CanvasSize> CheckFrames(const TStringList& frames, int32_t dx, int32_t dy, std::vector<uint8_t>& bytes,
                                    FrameInHand& inHand) {
    std::vector<CanvasSize> sizes;
    for (int i = 0; i < frames.Count(); ++i) {
        const std::string& path = frames.Get(i);
        inHand = {path, std::nullopt};
        const uint64_t fileSize = ReadFileStart(path, 4096, bytes);
        const BmpHeaderInfo header = ReadBmpHeader(fileSize, [&](size_t count) {
            if (count > bytes.size()) ReadFileStart(path, count, bytes);
            return std::span<const uint8_t>(bytes.data(), std::min(count, bytes.size()));
        });
        inHand.size = CanvasSize{header.width, header.height};
        EnlargedSize(header.width, header.height, dx, dy);
        CheckFileWritable(path);
        sizes.push_back(*inHand.size);
    }
    inHand = {};
    return sizes;
}

std::vector<FrameJob> FrameJobs(const TStringList& frames) {
    std::vector<std::string> paths;
    for (int i = 0; i < frames.Count(); ++i) paths.push_back(frames.Get(i));
    const std::vector<std::string> files = ReplacedFilePaths(paths);
    std::vector<FrameJob> jobs;
    std::set<std::string> replaced;
    for (size_t i = 0; i < paths.size(); ++i) jobs.push_back({paths[i], replaced.insert(files[i]).second});
    return jobs;
}

void PlanRun(const std::string& FFolder, int32_t dx, int32_t dy, PlanFor purpose, TStringList& FFrameFiles,
             RunPlan& plan) {
    const bool run = purpose == PlanFor::Run;
    plan.lock.emplace(LockFolder(FFolder, /*lookOnly=*/!run));
    // A run that was ended from outside never happened.
    plan.rolledBack = (run ? RecoverFolder(FFolder) : PendingRecovery(FFolder)) == Recovery::RolledBack;
    if (!FileExists(MatchFileNameCase(FFolder, "liste.txt"))) return;
    plan.listFound = true;
    FindFiles(FFolder, FFrameFiles, "BMP");
    std::vector<uint8_t> bytes;
    plan.sizes = CheckFrames(FFrameFiles, dx, dy, bytes, plan.inHand);
    plan.framesChecked = true;
    plan.jobs = FrameJobs(FFrameFiles);
}
