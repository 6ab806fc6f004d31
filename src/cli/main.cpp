// olvastra-cli: the batch of "Start resizing" for one or more folders, for
// scripts. Same run, same checks, same messages and files as the window.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define OLV_ISATTY _isatty
#define OLV_FILENO _fileno
#else
#include <unistd.h>
#include <csignal>
#define OLV_ISATTY isatty
#define OLV_FILENO fileno
#endif

#include "AnsiText.h"
#include "Batch.h"
#include "CommonTools.h"
#include "ConsoleText.h"
#include "Exceptions.h"
#include "FolderSteps.h"
#include "ProgramVersion.h"
#include "ScreenDepth.h"
#include "Usage.h"

namespace {

enum ExitCode { kFinished = 0, kFolderFailed = 1, kBadCommandLine = 2, kNoListFile = 3 };

struct Options {
    int32_t dx = 20;
    int32_t dy = 20;
    std::optional<int> depth;  // none given: the screen's
    // Two frames at once keep two cores busy; each worker holds about three
    // frames' pixels, so more would cost memory for little.
    int jobs = 2;
    bool quiet = false;
    bool undo = false;
    bool keepUndo = true;
    bool dryRun = false;
    std::vector<std::string> folders;
};

class Progress {
public:
    Progress(bool quiet, bool terminal) : FQuiet(quiet), FTerminal(terminal) {}

    void Show(const std::string& folder, size_t done, size_t total) {
        if (FQuiet || total == 0) return;
        if (FTerminal) {
            const size_t width = 30;
            const size_t filled = done * width / total;
            std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << done << "/"
                      << total << " " << folder;
            if (done == total) std::cerr << "\r\x1b[K";
            std::cerr << std::flush;
            return;
        }
        // Not a terminal: one line per tenth, so logs stay short.
        const size_t tenth = done * 10 / total;
        if (done == total || tenth != FLastTenth) std::cerr << done << "/" << total << " " << folder << "\n";
        FLastTenth = tenth;
    }
    void Reset() { FLastTenth = 0; }

private:
    bool FQuiet;
    bool FTerminal;
    size_t FLastTenth = 0;
};

int ExitCodeOf(RunEnd end) {
    switch (end) {
        case RunEnd::Finished:
            return kFinished;
        case RunEnd::NoListFile:
        case RunEnd::NothingToUndo:
            return kNoListFile;
        default:
            return kFolderFailed;
    }
}

// Says on standard error which frame failed and, for a canvas that cannot
// be made, what it would have been.
void ExplainFailedFrame(const std::string& folder, const RunOutcome& outcome, int32_t dx, int32_t dy) {
    if (!outcome.failure || outcome.failedFrame.empty()) return;
    std::cerr << "olvastra-cli: " << folder << ": frame " << outcome.failedFrame << ": " << outcome.message << "\n";
    if (!outcome.failedFrameSize) return;
    const CanvasSize size = *outcome.failedFrameSize;
    const CanvasFault fault = CanvasFaultOf(size.width, size.height, dx, dy);
    if (fault == CanvasFault::None) return;
    const int64_t width = int64_t{size.width} + dx, height = int64_t{size.height} + dy;
    std::cerr << "olvastra-cli: " << folder << ": frame " << outcome.failedFrame << " is " << size.width << " x "
              << size.height << "; enlarged by " << dx << ", " << dy << " it would be " << width << " x " << height;
    if (fault == CanvasFault::Negative)
        std::cerr << ", which is no picture\n";
    else
        std::cerr << ", more pixels than the largest picture holds (" << kMaxPixels << ")\n";
}

// One line for a box text that may hold line feeds.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

bool ParseInt(const std::string& text, int32_t& value) {
    auto parsed = TryStrToInt(text);
    if (!parsed) return false;
    value = *parsed;
    return true;
}

// Returns -1 to go on, or the exit code to end with.
int ParseCommandLine(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "olvastra-cli: " << name << " needs a value\n";
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return kFinished;
        }
        if (arg == "--version") {
            std::cout << "olvastra-cli " OLV_VERSION "\n";
            return kFinished;
        }
        if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--undo") {
            options.undo = true;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--no-undo") {
            options.keepUndo = false;
        } else if (arg == "--dx" || arg == "--dy") {
            const char* text = value(arg.c_str());
            if (!text || !ParseInt(text, arg == "--dx" ? options.dx : options.dy)) {
                if (text) std::cerr << "olvastra-cli: " << arg << ": '" << text << "' is not a valid integer value\n";
                return kBadCommandLine;
            }
        } else if (arg == "--depth") {
            const char* text = value("--depth");
            int32_t depth = 0;
            if (text && std::string(text) == "keep") {
                depth = kKeepFrameDepth;
            } else if (!text || !ParseInt(text, depth) || (depth != 16 && depth != 24 && depth != 32)) {
                if (text) std::cerr << "olvastra-cli: --depth must be 16, 24, 32 or keep\n";
                return kBadCommandLine;
            }
            options.depth = depth;
        } else if (arg == "--jobs") {
            const char* text = value("--jobs");
            int32_t jobs = 0;
            if (!text || !ParseInt(text, jobs) || jobs < 1 || jobs > 16) {
                if (text) std::cerr << "olvastra-cli: --jobs must be 1 to 16\n";
                return kBadCommandLine;
            }
            options.jobs = jobs;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) options.folders.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "olvastra-cli: unknown option " << arg << "\n";
            return kBadCommandLine;
        } else {
            options.folders.push_back(arg);
        }
    }
    if (options.undo && !options.keepUndo) {
        std::cerr << "olvastra-cli: --undo and --no-undo do not go together\n";
        return kBadCommandLine;
    }
    if (options.undo && options.dryRun) {
        std::cerr << "olvastra-cli: --undo and --dry-run do not go together\n";
        return kBadCommandLine;
    }
    if (options.folders.empty()) {
        std::cerr << "olvastra-cli: no folder given\n" << kUsage;
        return kBadCommandLine;
    }
    return -1;
}

std::string Sizes(const std::vector<std::pair<CanvasSize, size_t>>& sizes) {
    // Frames of one animation share a few sizes; many are summed up.
    const size_t shown = 8;
    std::string text;
    for (size_t i = 0; i < sizes.size() && i < shown; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(sizes[i].first.width) + "x" + std::to_string(sizes[i].first.height) + " (" +
                std::to_string(sizes[i].second) + ")";
    }
    if (sizes.size() > shown) text += " and " + std::to_string(sizes.size() - shown) + " more sizes";
    return sizes.empty() ? "none" : text;
}

void PrintDryRun(const std::string& folder, const DryRunReport& report) {
    std::cout << folder << ": dry run, nothing is written\n";
    if (report.interruptedRun)
        std::cout << "  an interrupted run would be rolled back first; the figures are of the folder as it lies\n";
    if (!report.listFound) return;
    std::cout << "  frames: " << report.frames << "\n";
    if (!report.framesChecked) return;
    std::cout << "  sizes before: " << Sizes(report.sizesBefore) << "\n";
    std::cout << "  sizes after:  " << Sizes(report.sizesAfter) << "\n";
    if (!report.listAdjusted) return;
    std::cout << "  centerx: " << report.centerxChanged << " of " << report.centerxEntries << " entries change";
    if (report.centerxChanged > 0)
        std::cout << ", from " << report.fromLow << ".." << report.fromHigh << " to " << report.toLow << ".."
                  << report.toHigh;
    std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // Past a file size limit a write should fail and roll the run back, not
    // end the process halfway.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Folder names of any script, in and out.
    UseUtf8Arguments(argc, argv);
    const Utf8ConsoleStreams consoleStreams;
    Options options;
    if (int code = ParseCommandLine(argc, argv, options); code >= 0) return code;
    const int depth = options.depth ? *options.depth : OutputBitsPerPixel(ScreenBitsPerPixel());

    Progress progress(options.quiet, OLV_ISATTY(OLV_FILENO(stderr)) != 0);
    bool anyFailed = false;
    bool anyWithoutList = false;
    // Folders done so far, by identity: a second run over the same folder
    // would enlarge it twice, and its undo store would then hold only the
    // second run. A later name of one prints no line on stdout, where
    // scripts read one line per folder processed.
    std::vector<std::pair<FolderIdentity, std::string>> processed;
    for (const std::string& folder : options.folders) {
        if (const std::optional<FolderIdentity> identity = FolderIdentityOf(AddBackslash(folder))) {
            const auto earlier = std::find_if(processed.begin(), processed.end(),
                                              [&](const auto& done) { return done.first == *identity; });
            if (earlier != processed.end()) {
                std::cerr << "olvastra-cli: " << folder << ": the same folder as " << earlier->second
                          << "; not processed again\n";
                continue;
            }
            processed.emplace_back(*identity, folder);
        }
        progress.Reset();
        BatchHost host{.bitsPerPixel = depth,
                       .progress = [&](size_t done, size_t total) { progress.Show(folder, done, total); },
                       .workers = options.jobs,
                       .keepUndo = options.keepUndo,
                       .showsPicture = false};
        DryRunReport report;
        RunOutcome outcome;
        if (options.undo) {
            outcome = UndoFolder(folder);
        } else if (options.dryRun) {
            outcome = DryRunFolder(folder, options.dx, options.dy, host, report);
        } else {
            std::string FFolder;
            TStringList FFrameFiles, FListLines;
            TImage Image1;
            outcome = RunFolder(folder, options.dx, options.dy, {FFolder, FFrameFiles, FListLines, Image1}, host);
        }
        if (outcome.rolledBack) std::cerr << "olvastra-cli: " << folder << ": rolled back an interrupted run\n";
        ExplainFailedFrame(folder, outcome, options.dx, options.dy);
        const int code = ExitCodeOf(outcome.end);
        anyFailed = anyFailed || code == kFolderFailed;
        anyWithoutList = anyWithoutList || code == kNoListFile;
        std::string line = OneLine(outcome.failure ? ErrorBoxText(outcome.message) : outcome.message);
        if (options.dryRun) {
            PrintDryRun(folder, report);
            line += " (exit code " + std::to_string(code) + ")";
        }
        std::cout << folder << ": " << line << std::endl;
    }
    if (anyFailed) return kFolderFailed;
    return anyWithoutList ? kNoListFile : kFinished;
}
