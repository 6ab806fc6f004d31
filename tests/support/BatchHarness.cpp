#include "BatchHarness.h"

#include <filesystem>

#include "Batch.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "TempDir.h"

void RecordingDialogs::ShowMessage(const std::string& text, DialogKind, DialogButton) {
    texts.push_back(text);
}

std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no failure)";
}

RunOutcome RunFolder(const std::string& folder, int32_t dx, int32_t dy, int depth) {
    RecordingDialogs dialogs;
    BatchHost host{dialogs, depth, {}};
    std::string FFolder;
    TStringList FFrameFiles, FListLines;
    TImage Image1;
    RunOutcome outcome;
    try {
        RunBatch(folder, dx, dy, FFolder, FFrameFiles, FListLines, Image1, host);
    } catch (const Exception& e) {
        outcome.failure = e.Message();
    }
    outcome.boxes = dialogs.texts;
    return outcome;
}

namespace {

void AddFiles(const std::string& folder, const std::string& prefix, FolderFiles& files) {
    for (const auto& name : ListFolder(folder)) {
        const std::string path = folder + "\\" + name;
        const std::filesystem::file_status status = std::filesystem::status(NativePath(path));
        if (std::filesystem::is_directory(status)) {
            files[prefix + name + "\\"] = {};
            AddFiles(path, prefix + name + "\\", files);
        } else if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            // Never read: a FIFO would wait for a writer.
            const std::string kind = "(file type " + std::to_string(static_cast<int>(status.type())) + ")";
            files[prefix + name] = std::vector<uint8_t>(kind.begin(), kind.end());
        } else {
            files[prefix + name] = ReadBytes(path);
        }
    }
}

}  // namespace

FolderFiles SnapshotFiles(const std::string& folder) {
    FolderFiles files;
    AddFiles(folder, "", files);
    return files;
}
