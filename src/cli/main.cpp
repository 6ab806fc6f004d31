// olvastra-cli: the batch of "Start resizing" for one or more folders, for
// scripts. Same run, same checks, same messages and files as the window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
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

enum ExitCode {
    kFinished = 0,
    kFolderFailed = 1,
    kBadCommandLine = 2,
    kNoListFile = 3,
    kFinishedWithWarning = 4,
    kNotRolledBack = 5,
};

// Of several folders, the code of the one that most needs a person: a
// folder not back as it was, then a failed one, then one finished with a
// warning, then one without a list file.
int WorseOf(int a, int b) {
    const auto rank = [](int code) {
        switch (code) {
            case kNotRolledBack:
                return 4;
            case kFolderFailed:
                return 3;
            case kFinishedWithWarning:
                return 2;
            case kNoListFile:
                return 1;
            default:
                return 0;
        }
    };
    return rank(a) >= rank(b) ? a : b;
}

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
    bool recursive = false;
    std::vector<std::string> folders;
};

// What a person watching sees on standard error while a command works:
// the frames of the folder at hand and, over many folders, how far through
// them it is. On a terminal one line, redrawn a few times a second; in a log
// a line per tenth of a folder's frames, or over many folders per tenth of
// the folders. Calls may come from several threads.
class Progress {
public:
    Progress(bool quiet, bool terminal, const std::vector<std::string>& folders)
        : FQuiet(quiet), FTerminal(terminal), FFolders(folders), FFramesIn(folders.size()) {}

    void Frames(size_t folder, size_t done, size_t total) {
        if (FQuiet || total == 0) return;
        const std::lock_guard<std::mutex> guard(FLock);
        FFramesDone += done - std::exchange(FFramesIn[folder], done);
        if (FFolders.size() == 1) return ShowOneFolder(done, total);
        if (done == total) ++FFoldersDone;
        if (FTerminal) return Redraw(folder, done == total && FFoldersDone == FFolders.size());
        const size_t tenth = FFoldersDone * 10 / FFolders.size();
        if (done == total && tenth != FLastTenth)
            std::cerr << FFoldersDone << "/" << FFolders.size() << " folders, " << FFramesDone
                      << " frames: " << FFolders[folder] << "\n";
        FLastTenth = tenth;
    }

private:
    void ShowOneFolder(size_t done, size_t total) {
        const std::string& folder = FFolders.front();
        if (FTerminal) {
            const size_t width = 30;
            const size_t filled = done * width / total;
            std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << done << "/"
                      << total << " " << folder;
            if (done == total) std::cerr << "\r\x1b[K";
            std::cerr << std::flush;
            return;
        }
        const size_t tenth = done * 10 / total;
        if (done == total || tenth != FLastTenth) std::cerr << done << "/" << total << " " << folder << "\n";
        FLastTenth = tenth;
    }

    void Redraw(size_t folder, bool last) {
        const auto now = std::chrono::steady_clock::now();
        if (!last && now - FShown < std::chrono::milliseconds(100)) return;
        FShown = now;
        std::cerr << "\r\x1b[K" << FFoldersDone << "/" << FFolders.size() << " folders, " << FFramesDone
                  << " frames: " << FFolders[folder];
        if (last) std::cerr << "\r\x1b[K";
        std::cerr << std::flush;
    }

    bool FQuiet;
    bool FTerminal;
    const std::vector<std::string>& FFolders;
    std::mutex FLock;
    std::vector<size_t> FFramesIn;  // frames done so far in each folder
    size_t FFramesDone = 0;
    size_t FFoldersDone = 0;
    size_t FLastTenth = 0;
    std::chrono::steady_clock::time_point FShown{};
};

int ExitCodeOf(const RunOutcome& outcome) {
    switch (outcome.end) {
        case RunEnd::Finished:
            return outcome.warning.empty() ? kFinished : kFinishedWithWarning;
        case RunEnd::NoListFile:
        case RunEnd::NothingToUndo:
            return kNoListFile;
        case RunEnd::NotRolledBack:
            return kNotRolledBack;
        default:
            return kFolderFailed;
    }
}

// What the run or undo found of an interrupted one, and what it left to
// tidy, for a person reading standard error.
void ExplainInterrupted(const std::string& folder, const RunOutcome& outcome) {
    if (outcome.interrupted == Interrupted::RolledBack)
        std::cerr << "olvastra-cli: " << folder << ": rolled back an interrupted run\n";
    if (outcome.interrupted == Interrupted::Finished)
        std::cerr << "olvastra-cli: " << folder
                  << ": an interrupted run had finished (its files hold their new content); its undo store was put "
                     "in place\n";
    if (outcome.sameRunFinished)
        std::cerr << "olvastra-cli: " << folder
                  << ": that run had the same increases and depth as this one, so this one is done: nothing was "
                     "enlarged again\n";
    if (!outcome.warning.empty()) std::cerr << "olvastra-cli: " << folder << ": warning: " << outcome.warning << "\n";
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
        } else if (arg == "--recursive" || arg == "-r") {
            options.recursive = true;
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
    if (report.interrupted == Interrupted::RolledBack)
        std::cout << "  an interrupted run would be rolled back first; the figures are of the folder as it lies\n";
    if (report.interrupted == Interrupted::Finished)
        std::cout << "  an interrupted run had finished; its undo store would be put in place first\n";
    if (report.sameRunFinished) std::cout << "  it had these increases and depth: a run would enlarge nothing again\n";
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

// The folders named on the command line, each once: a second run over the
// same folder would enlarge it twice, and its undo store would then hold
// only the second run. A later name of one, by the same or another path or
// through a link, gets a note and no line on stdout, where scripts read one
// line per folder processed.
std::vector<std::string> NamedFolders(const std::vector<std::string>& named) {
    std::vector<std::string> folders;
    std::vector<std::pair<FolderIdentity, std::string>> seen;
    for (const std::string& folder : named) {
        if (const std::optional<FolderIdentity> identity = FolderIdentityOf(AddBackslash(folder))) {
            const auto earlier =
                std::find_if(seen.begin(), seen.end(), [&](const auto& done) { return done.first == *identity; });
            if (earlier != seen.end()) {
                std::cerr << "olvastra-cli: " << folder << ": the same folder as " << earlier->second
                          << "; not processed again\n";
                continue;
            }
            seen.emplace_back(*identity, folder);
        }
        folders.push_back(folder);
    }
    return folders;
}

// Of the folders found with an undo store below one FOLDER, those the latest
// command that ran over many folders ran in; the others are left as they
// are, with a note. A folder whose store cannot be read is undone (and its
// undo says why it cannot be).
std::vector<std::string> LatestCommandsFolders(const std::string& top, const std::vector<std::string>& found,
                                               int& exitCode) {
    std::vector<std::pair<std::string, std::optional<std::string>>> commands;
    std::string latest;
    for (const std::string& folder : found) {
        std::optional<std::string> command;
        try {
            command = LastCommandIn(folder);
        } catch (const Exception&) {
            command = std::nullopt;
            commands.emplace_back(folder, std::string("?"));
            continue;
        }
        // Ids begin with the time, in UTC: the latest sorts last.
        if (command && !command->empty()) latest = std::max(latest, *command);
        commands.emplace_back(folder, command);
    }
    std::vector<std::string> undone;
    if (latest.empty()) {
        std::cerr << "olvastra-cli: " << top << ": no run of a command over many folders to undo below it\n";
        exitCode = WorseOf(exitCode, kNoListFile);
        return undone;
    }
    for (const auto& [folder, command] : commands) {
        if (command == latest || command == "?") {
            undone.push_back(folder);
        } else if (command) {
            std::cerr << "olvastra-cli: " << folder << ": left as it is: its last run was another command's\n";
        }
    }
    return undone;
}

// The folders at or below each FOLDER: for a run or dry run those with a
// list file (or an interrupted run to recover), for undo those of the latest
// command over many folders. A folder that cannot be listed is said on
// stderr and counts as failed; a FOLDER with none below says so.
std::vector<std::string> FoldersOfTrees(const Options& options, int& exitCode) {
    std::vector<std::string> folders;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& top : options.folders) {
        const TreeFolders tree = FindAnimationFolders(top, options.undo, seen);
        for (const auto& [folder, why] : tree.unreadable) {
            std::cerr << "olvastra-cli: " << folder << ": cannot be read (" << why << ")\n";
            exitCode = WorseOf(exitCode, kFolderFailed);
        }
        if (tree.folders.empty() && tree.unreadable.empty()) {
            std::cerr << "olvastra-cli: " << top << ": no folder "
                      << (options.undo ? "with an undo store" : "with a list file") << " at or below it\n";
            exitCode = WorseOf(exitCode, kNoListFile);
        }
        const std::vector<std::string> found =
            options.undo ? LatestCommandsFolders(top, tree.folders, exitCode) : tree.folders;
        folders.insert(folders.end(), found.begin(), found.end());
    }
    return folders;
}

// A command's id: the time in UTC to the millisecond, then a random part,
// so that two commands never share one and the latest sorts last.
std::string NewCommandId() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char time[32] = "";
    if (const std::tm* utc = std::gmtime(&seconds)) std::strftime(time, sizeof time, "%Y%m%dT%H%M%S", utc);
    std::random_device random;
    char id[64];
    std::snprintf(id, sizeof id, "%s.%03lldZ-%08x%08x", time, static_cast<long long>(millis), random(), random());
    return id;
}

// Where each folder really is, for the rule that one command enlarges a
// file once.
std::shared_ptr<const std::set<std::string>> Resolved(const std::vector<std::string>& folders) {
    auto resolved = std::make_shared<std::set<std::string>>();
    for (const std::string& folder : folders) {
        TFolder opened;
        std::string path;
        if (OpenFolder(folder, opened) == 0 && ResolvedFolderPath(opened, path) == 0) resolved->insert(path);
    }
    return resolved;
}

// The totals of a command over many folders.
class Tally {
public:
    void Add(const RunOutcome& outcome, const DryRunReport& report) {
        ++FFolders;
        switch (outcome.end) {
            case RunEnd::Finished:
                ++FFinished;
                break;
            case RunEnd::NoListFile:
            case RunEnd::NothingToUndo:
                ++FNothing;
                break;
            default:
                ++FFailed;
                break;
        }
        if (!outcome.warning.empty()) ++FWarned;
        FFrames += outcome.end == RunEnd::Finished ? std::max(outcome.frames, report.frames) : 0;
    }
    std::string Totals(bool dryRun) const {
        std::string text = std::to_string(FFolders) + (FFolders == 1 ? " folder: " : " folders: ") +
                           std::to_string(FFinished) + (dryRun ? " would finish, " : " finished, ") +
                           std::to_string(FFailed) + (dryRun ? " would fail" : " failed");
        if (FWarned) text += ", " + std::to_string(FWarned) + " with a warning";
        if (FNothing) text += ", " + std::to_string(FNothing) + " with nothing to do";
        return text + "; " + std::to_string(FFrames) + (dryRun ? " frames" : " frames done");
    }

private:
    size_t FFolders = 0, FFinished = 0, FFailed = 0, FWarned = 0, FNothing = 0, FFrames = 0;
};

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

    int exitCode = kFinished;
    const FolderWork work = options.undo ? FolderWork::Undo : options.dryRun ? FolderWork::DryRun : FolderWork::Run;
    const std::vector<std::string> folders =
        options.recursive ? FoldersOfTrees(options, exitCode) : NamedFolders(options.folders);

    BatchHost host;
    host.bitsPerPixel = depth;
    host.workers = options.jobs;
    host.keepUndo = options.keepUndo;
    host.showsPicture = false;
    if (options.recursive && work == FolderWork::Run) host.commandId = NewCommandId();
    if (folders.size() > 1) host.commandFolders = Resolved(folders);

    Progress progress(options.quiet, OLV_ISATTY(OLV_FILENO(stderr)) != 0, folders);
    Tally tally;
    RunFolders(folders, work, options.dx, options.dy, host,
               {.done =
                    [&](size_t index, const RunOutcome& outcome, const DryRunReport& report) {
                        const std::string& folder = folders[index];
                        ExplainInterrupted(folder, outcome);
                        // In a tree, a folder without a list file was visited
                        // only to recover what an interrupted run left.
                        if (options.recursive && outcome.end == RunEnd::NoListFile) return;
                        ExplainFailedFrame(folder, outcome, options.dx, options.dy);
                        const int code = ExitCodeOf(outcome);
                        exitCode = WorseOf(exitCode, code);
                        tally.Add(outcome, report);
                        std::string line = OneLine(outcome.failure ? ErrorBoxText(outcome.message) : outcome.message);
                        if (options.dryRun) {
                            PrintDryRun(folder, report);
                            line += " (exit code " + std::to_string(code) + ")";
                        }
                        std::cout << folder << ": " << line << std::endl;
                    },
                .progress = [&](size_t index, size_t done, size_t total) { progress.Frames(index, done, total); }});
    if (options.recursive && options.dryRun) std::cout << tally.Totals(true) << std::endl;
    if (options.recursive && !options.dryRun) std::cerr << "olvastra-cli: " << tally.Totals(false) << "\n";
    return exitCode;
}
