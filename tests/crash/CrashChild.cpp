// A run, an undo or a recovery of one folder in a process of its own, which
// the crash tests end at a chosen step of the file layer.
//   olv_crash_child run|undo|recover|tree FOLDER DX DY WORKERS KEEP CRASH_AT [LOG]
// "tree" runs every animation folder below FOLDER as one command.
// Exit code: 0 done, 1 failed (message on stderr), 3 nothing to undo, and
// the file layer's crash code when it was ended at step CRASH_AT. With LOG,
// every change it made to the disk is written there (see DiskLog.h) once
// it ends of itself, for the power-cut test.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Batch.h"
#include "CommonTools.h"
#include "DiskLog.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "Transaction.h"

namespace {

class NoDialogs : public IMessageDialogs {
public:
    void ShowMessage(const std::string&, DialogKind, DialogButton) override {}
};

int Act(const std::string& mode, const std::string& folder, char** argv) {
    try {
        if (mode == "recover") {
            RecoverFolder(AddBackslash(folder));
        } else if (mode == "tree") {
            // Every animation folder below the folder, as one command.
            std::set<std::pair<uint64_t, uint64_t>> seen;
            const TreeFolders tree = FindAnimationFolders(folder, false, seen);
            BatchHost host;
            host.bitsPerPixel = 32;
            host.workers = std::atoi(argv[5]);
            host.keepUndo = std::atoi(argv[6]) != 0;
            host.commandId = "test";
            int code = 0;
            RunFolders(tree.folders, FolderWork::Run, std::atoi(argv[3]), std::atoi(argv[4]), host,
                       {.done =
                            [&](size_t, const RunOutcome& outcome, const DryRunReport&) {
                                if (outcome.end == RunEnd::Finished) return;
                                std::fprintf(stderr, "%s\n", outcome.message.c_str());
                                code = 1;
                            },
                        .progress = {}});
            return code;
        } else if (mode == "undo") {
            const RunOutcome outcome = UndoFolder(folder);
            if (outcome.end == RunEnd::NothingToUndo) return 3;
            if (outcome.failure) std::rethrow_exception(outcome.failure);
        } else {
            NoDialogs dialogs;
            BatchHost host{
                .bitsPerPixel = 32, .progress = {}, .workers = std::atoi(argv[5]), .keepUndo = std::atoi(argv[6]) != 0};
            std::string FFolder;
            TStringList FFrameFiles, FListLines;
            TImage Image1;
            RunBatch(folder, std::atoi(argv[3]), std::atoi(argv[4]), FFolder, FFrameFiles, FListLines, Image1, dialogs,
                     host);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fputs("usage: olv_crash_child run|undo|recover|tree FOLDER DX DY WORKERS KEEP CRASH_AT [LOG]\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    SetCrashPointForTesting(std::strtoull(argv[7], nullptr, 10));
    if (argc == 8) return Act(mode, folder, argv);

    std::vector<LoggedChange> log;
    const std::string within = AddBackslash(folder);
    SetDiskRecorderForTesting([&](const DiskEvent& event) { log.push_back(LoggedChangeIn(within, event)); });
    const int code = Act(mode, folder, argv);
    SetDiskRecorderForTesting(nullptr);
    const std::string text = FormatDiskLog(log);
    std::FILE* file = std::fopen(argv[8], "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write the disk log %s\n", argv[8]);
        return 2;
    }
    return code;
}
