#include <set>

#include "AnsiText.h"
#include "Batch.h"
#include "CommonTools.h"
#include "Exceptions.h"
#include "FileIo.h"

namespace {

const char* const kNoListFileText = "No Liste.txt File Found. Aborting.\nPlease enter the correct Folder";

// Before anything is written, every frame must be readable, pass the header
// rules, give a valid enlarged size and be writable. A folder is thereby
// never left half done with a list file that no longer matches its frames.
void CheckFrames(const TStringList& frames, int32_t dx, int32_t dy, std::vector<uint8_t>& bytes) {
    for (int i = 0; i < frames.Count(); ++i) {
        const std::string& path = frames.Get(i);
        ReadWholeFile(path, bytes);
        const BmpHeaderInfo header = ReadBmpHeader(bytes);
        EnlargedSize(header.width, header.height, dx, dy);
        CheckFileWritable(path);
    }
}

}  // namespace

void RunBatch(const std::string& typedFolder, int32_t dx, int32_t dy, std::string& FFolder,
              TStringList& FFrameFiles, TStringList& FListLines, TImage& Image1, BatchHost& host) {
    FFolder = AddBackslash(typedFolder);
    if (!FileExists(MatchFileNameCase(FFolder, "liste.txt"))) {
        host.dialogs.ShowMessage(kNoListFileText, DialogKind::Warning, DialogButton::Abort);
        return;
    }
    FindFiles(FFolder, FFrameFiles, "BMP");

    FrameBuffers buffers;
    CheckFrames(FFrameFiles, dx, dy, buffers.fileBytes);

    TStringList splitList;
    AdjustListFile(FFolder, FListLines, splitList, dx);

    TBitmap picture;
    const size_t total = static_cast<size_t>(FFrameFiles.Count());
    // Frames that are links to one file enlarge that file once.
    std::set<std::string> replaced;
    for (int i = 0; i < FFrameFiles.Count(); ++i) {
        if (replaced.insert(ReplacedFilePath(FFrameFiles.Get(i))).second)
            EnlargeFrame(FFrameFiles.Get(i), dx, dy, picture, Image1, host.bitsPerPixel, buffers);
        if (host.progress) host.progress(static_cast<size_t>(i) + 1, total);
    }
    host.dialogs.ShowMessage("Finished", DialogKind::None, DialogButton::Ok);
}
