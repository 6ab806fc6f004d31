// A command over many folders: finding the animation folders of a tree, and
// running, undoing or dry-running each of them all or nothing, the heavy
// part of several at once and the commits together.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "AnsiText.h"
#include "CommonTools.h"
#include "FileRead.h"
#include "FolderJob.h"
#include "PathDelim.h"
#include "SystemErrors.h"

namespace {

// Folders prepared and then committed together, at most this many: each
// holds its folder, its lock and its store's folders open until its commit
// is done.
constexpr size_t kFoldersAtOnce = 64;

using Jobs = std::vector<std::unique_ptr<TFolderJob>>;

// One flush of each file system that the jobs' commits left their flushes
// to, for the step they all took: every job on a file system whose flush
// failed gets `failed`.
void FlushTogether(Jobs& jobs, const std::function<void(TFolderJob&, int code)>& failed) {
    std::map<uint64_t, std::vector<TFolderJob*>> bySystem;
    for (const auto& job : jobs) {
        if (!job->LeavesFlushesToCaller()) continue;
        const std::optional<FileStamp> root = StampOf(job->Root());
        bySystem[root ? root->volume : 0].push_back(job.get());
    }
    for (const auto& [volume, group] : bySystem) {
        if (const int code = FlushFileSystemOf(group.front()->Root()))
            for (TFolderJob* job : group) failed(*job, code);
    }
}

void FailAll(TFolderJob& job, int) {
    job.Fail(std::make_exception_ptr(EWriteError()));
}

// The heavy part, each folder planned and staged: on `workers` threads,
// one folder each, or one after the other.
void PrepareAll(Jobs& jobs, int workers) {
    const size_t threads = std::min(jobs.size(), static_cast<size_t>(std::max(workers, 1)));
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) jobs[i]->Prepare();
    };
    std::vector<std::thread> running;
    try {
        for (size_t i = 1; i < threads; ++i) running.emplace_back(work);
    } catch (...) {
        // No more threads to be had: the rest on fewer.
    }
    work();
    for (std::thread& thread : running) thread.join();
}

}  // namespace

void RunFolders(const std::vector<std::string>& folders, FolderWork work, int32_t dx, int32_t dy, const BatchHost& host,
                const FolderDone& report) {
    // Several folders share the workers, one folder each; a single folder
    // has them all on its frames.
    const bool folderWorkers = folders.size() > 1 && host.workers > 1;
    std::mutex progressLock;
    for (size_t first = 0; first < folders.size(); first += kFoldersAtOnce) {
        const size_t end = std::min(folders.size(), first + kFoldersAtOnce);
        Jobs jobs;
        for (size_t i = first; i < end; ++i) {
            BatchHost folderHost = host;
            if (folderWorkers) folderHost.workers = 1;
            if (report.progress)
                folderHost.progress = [&report, &progressLock, i](size_t done, size_t frames) {
                    const std::lock_guard<std::mutex> guard(progressLock);
                    report.progress(i, done, frames);
                };
            jobs.push_back(std::make_unique<TFolderJob>(work, folders[i], dx, dy, folderHost, nullptr,
                                                        TTransaction::Flushing::Grouped));
        }
        PrepareAll(jobs, folderWorkers ? host.workers : 1);
        // Each step of every commit, then what they did on the disk, before
        // the next step: the order each folder's commit needs, with one
        // flush of the file system where each would make several.
        FlushTogether(jobs, FailAll);
        for (auto& job : jobs) job->Replace();
        FlushTogether(jobs, FailAll);
        for (auto& job : jobs) job->Mark();
        FlushTogether(jobs, FailAll);
        for (auto& job : jobs) job->Tidy();
        FlushTogether(jobs, [](TFolderJob& job, int code) {
            // Done with its mark on the disk: only the store's tidying may
            // not be.
            job.Outcome().warning = "The undo store could not be flushed to the disk (" + SystemErrorText(code) +
                                    "); the next run or undo in the folder checks it";
        });
        for (size_t i = first; i < end; ++i) report.done(i, jobs[i - first]->Outcome(), jobs[i - first]->Report());
    }
}

namespace {

const char* const kStoreName = ".olvastra";
const char* const kPendingName = ".olvastra-pending";

// The folder at `path`, and the folders below it. `expected` is where the
// folder must really be, when it was reached from its parent: a folder found
// anywhere else is a link, which is not followed. A link inside the top
// leads to a folder the walk finds anyway, and one out of it is not the
// command's to enter.
void Walk(const std::string& path, const std::string& expected, bool stores,
          std::set<std::pair<uint64_t, uint64_t>>& seen, TreeFolders& found) {
    TFolder folder;
    std::string resolved;
    int code = OpenFolder(path, folder);
    if (code == 0) code = ResolvedFolderPath(folder, resolved);
    const std::optional<FileStamp> stamp = code == 0 ? StampOf(folder) : std::nullopt;
    if (code != 0 || !stamp) {
        found.unreadable.emplace_back(path, SystemErrorText(code));
        return;
    }
    if (!SameName(resolved, expected)) return;
    // Once by identity, however many ways lead to it.
    if (!seen.insert({stamp->volume, stamp->file}).second) return;
    int error = 0;
    const auto entries = ListFolder(folder, &error);
    if (!entries) {
        found.unreadable.emplace_back(path, SystemErrorText(error));
        return;
    }
    bool list = false, pending = false, store = false;
    std::vector<std::string> below;
    for (const FolderEntry& entry : *entries) {
        if (SameText(entry.name, kPendingName)) {
            pending = true;
        } else if (SameText(entry.name, kStoreName)) {
            store = true;
        } else if (entry.type == EntryType::PlainFolder) {
            below.push_back(entry.name);
        } else if (SameText(entry.name, "liste.txt")) {
            list = list || FileExists(AddBackslash(path) + entry.name);
        }
    }
    if (stores ? store || pending : list || pending) found.folders.push_back(path);
    folder.Close();
    std::sort(below.begin(), below.end());
    for (const std::string& name : below)
        Walk(AddBackslash(path) + name, resolved + kPathDelim + name, stores, seen, found);
}

}  // namespace

TreeFolders FindAnimationFolders(const std::string& top, bool stores, std::set<std::pair<uint64_t, uint64_t>>& seen) {
    TreeFolders found;
    // The top as given, without separators at its end: the folders below
    // are named from it.
    std::string path = top;
    while (path.size() > 1 && path.back() == kPathDelim) path.pop_back();
    TFolder folder;
    std::string resolved;
    int code = OpenFolder(path, folder);
    if (code == 0) code = ResolvedFolderPath(folder, resolved);
    if (code != 0) {
        found.unreadable.emplace_back(path, SystemErrorText(code));
        return found;
    }
    folder.Close();
    Walk(path, resolved, stores, seen, found);
    return found;
}

std::optional<std::string> LastCommandIn(const std::string& typedFolder) {
    TWorkFolder work(AddBackslash(typedFolder), /*lookOnly=*/true);
    if (work.Missing()) return std::nullopt;
    StoreRecord found;
    // A run ended past its mark is the last run, once tidied.
    if (work.PendingRecovery(&found) == Recovery::Finished)
        return found.kind == "run" && found.keep ? std::optional(found.command) : std::nullopt;
    const StoreFolder& store = work.Store();
    if (store.state != StoreFolder::State::Ours || !store.complete || store.record.kind != "run" || !store.record.keep)
        return std::nullopt;
    return store.record.command;
}
