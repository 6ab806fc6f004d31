#include <algorithm>
#include <set>

#include "AnsiText.h"
#include "Batch.h"
#include "CommonTools.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "FrameSteps.h"

const char* const kNoListFileText = "No Liste.txt File Found. Aborting.\nPlease enter the correct Folder";

// Only the headers, masks and colour tables are read here: the pixels are
// read once, when the frame is enlarged.
std::vector<CanvasSize> CheckFrames(const TStringList& frames, int32_t dx, int32_t dy, std::vector<uint8_t>& bytes) {
    std::vector<CanvasSize> sizes;
    for (int i = 0; i < frames.Count(); ++i) {
        const std::string& path = frames.Get(i);
        const uint64_t fileSize = ReadFileStart(path, 4096, bytes);
        const BmpHeaderInfo header = ReadBmpHeader(fileSize, [&](size_t count) {
            if (count > bytes.size()) ReadFileStart(path, count, bytes);
            return std::span<const uint8_t>(bytes.data(), std::min(count, bytes.size()));
        });
        EnlargedSize(header.width, header.height, dx, dy);
        CheckFileWritable(path);
        sizes.push_back({header.width, header.height});
    }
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

namespace {

const char* const kListId = "list";

void EnlargeFramesInTurn(const std::vector<FrameJob>& jobs, int32_t dx, int32_t dy, TImage& Image1, BatchHost& host,
                         FrameBuffers& buffers, TTransaction& transaction) {
    TBitmap picture;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].enlarge)
            EnlargeFrame(jobs[i].path, dx, dy, picture, Image1, host.bitsPerPixel, buffers, transaction, FrameId(i));
        if (host.progress) host.progress(i + 1, jobs.size());
    }
}

}  // namespace

void RunBatch(const std::string& typedFolder, int32_t dx, int32_t dy, std::string& FFolder, TStringList& FFrameFiles,
              TStringList& FListLines, TImage& Image1, BatchHost& host) {
    FFolder = AddBackslash(typedFolder);
    const TFolderLock lock = LockFolder(FFolder);
    // A run that was ended from outside never happened.
    if (RecoverFolder(FFolder) == Recovery::RolledBack && host.notice) host.notice("rolled back an interrupted run");
    if (!FileExists(MatchFileNameCase(FFolder, "liste.txt"))) {
        host.dialogs.ShowMessage(kNoListFileText, DialogKind::Warning, DialogButton::Abort);
        return;
    }
    FindFiles(FFolder, FFrameFiles, "BMP");

    FrameBuffers buffers;
    CheckFrames(FFrameFiles, dx, dy, buffers.fileBytes);

    // Everything new is staged first; only a commit of all of it touches
    // the folder's files. Any failure before leaves them as they were.
    TTransaction transaction(FFolder, StoreRecord{"run", RecordTime(), dx, dy, host.bitsPerPixel, host.keepUndo, {}});
    try {
        TStringList splitList;
        AdjustListFile(FFolder, FListLines, splitList, dx, [&](const std::string& path, const std::string& text) {
            CheckFileWritable(path);
            TContentHash old;
            old.Add(ReadWholeFile(path));
            transaction.Add(transaction.Stage(kListId, path, old, [&](TNewFile& file) {
                file.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            }));
        });

        const std::vector<FrameJob> jobs = FrameJobs(FFrameFiles);
        if ((host.workers > 1 && jobs.size() > 1) || (!host.showsPicture && !jobs.empty())) {
            EnlargeFramesOnWorkers(jobs, dx, dy, Image1, host, transaction);
        } else {
            EnlargeFramesInTurn(jobs, dx, dy, Image1, host, buffers, transaction);
        }
        transaction.Commit();
    } catch (...) {
        transaction.RollBackAfterFailure();
        throw;
    }
    host.dialogs.ShowMessage("Finished", DialogKind::None, DialogButton::Ok);
}
