#include "BatchHarness.h"

#include <filesystem>

#include "Batch.h"
#include "BmpBuilder.h"
#include "ChildProcess.h"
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

std::string FailureOf(const RunOutcome& outcome) {
    return outcome.failure ? outcome.message : "(no failure)";
}

bool UndoNow(const std::string& folder) {
    const RunOutcome outcome = UndoFolder(folder);
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    return outcome.end == RunEnd::Finished;
}

RecordedRun RecordRun(const std::string& folder, int32_t dx, int32_t dy, int depth) {
    RecordingDialogs dialogs;
    BatchHost host{depth, {}};
    std::string FFolder;
    TStringList FFrameFiles, FListLines;
    TImage Image1;
    RecordedRun outcome;
    try {
        RunBatch(folder, dx, dy, FFolder, FFrameFiles, FListLines, Image1, dialogs, host);
    } catch (const Exception& e) {
        outcome.failure = e.Message();
    }
    outcome.boxes = dialogs.texts;
    return outcome;
}

namespace {

void AddFiles(const std::string& folder, const std::string& prefix, FolderFiles& files) {
    for (const auto& name : FolderNames(folder)) {
        const std::string path = Join(folder, name);
        const std::filesystem::file_status status = std::filesystem::status(FsPath(path));
        if (std::filesystem::is_directory(status)) {
            files[prefix + name + kPathDelim] = {};
            AddFiles(path, prefix + name + kPathDelim, files);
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

void Restore(const std::string& folder, const FolderFiles& files) {
    std::filesystem::remove_all(FsPath(folder));
    MakeFolder(folder);
    for (const auto& [name, bytes] : files) {
        if (name.back() == kPathDelim) {
            MakeFolder(Join(folder, name.substr(0, name.size() - 1)));
        } else {
            WriteBytes(Join(folder, name), bytes);
        }
    }
}

FolderFiles WithoutTimes(FolderFiles files) {
    for (auto& [name, bytes] : files) {
        if (!name.ends_with(Join("", "record"))) continue;
        std::string text(bytes.begin(), bytes.end());
        const size_t when = text.find("\nwhen ");
        if (when != std::string::npos) text.erase(when + 1, text.find('\n', when + 1) - when);
        bytes.assign(text.begin(), text.end());
    }
    return files;
}

std::string Names(const FolderFiles& files) {
    std::string names;
    for (const auto& entry : files) names += entry.first + " ";
    return names;
}

namespace {

std::vector<uint32_t> Gradient(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < width * height; ++i)
        pixels.push_back((static_cast<uint32_t>(i) * 0x0A1B2Cu + seed) & 0xFFFFFF);
    return pixels;
}

}  // namespace

void MakeFrames(const std::string& folder) {
    MakeFolder(folder);
    WriteBytes(Join(folder, "a.bmp"), MakeBmp24(5, 3, Gradient(5, 3, 1)));
    WriteBytes(Join(folder, "b.bmp"), MakeBmp24(7, 2, Gradient(7, 2, 2)));
    WriteBytes(Join(folder, "c.bmp"), MakeBmp8(3, 3, std::vector<uint32_t>{0x102030, 0xF0E0D0},
                                               std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 0, 0, 1}));
    WriteText(Join(folder, "liste.txt"), "frames:3\ncenterx:100\n");
}

int Child(const std::string& mode, const std::string& folder, int workers, bool keep, uint64_t crashAt,
          const std::string& log) {
    std::vector<std::string> arguments = {
        mode, folder, "20", "10", std::to_string(workers), keep ? "1" : "0", std::to_string(crashAt)};
    if (!log.empty()) arguments.push_back(log);
    return RunProgram(ProgramBeside("olv_crash_child"), arguments);
}
