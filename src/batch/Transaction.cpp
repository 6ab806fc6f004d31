// The commit of a run or undo. Its rules, each kept where the code says so:
//  1. Nothing in the folder changes before every new file is staged in the
//     pending folder, which holds the program's own mark first.
//  2. Every staged file's data is on the disk before the record is.
//  3. The record, and the names of the pending folder and its files, are on
//     the disk before the first original is replaced.
//  4. Each original is kept as ID.old (a second name, or a rename where the
//     file system has no links) as the staged file takes its name: the
//     name holds old or new content at every moment.
//  5. The new names, then the completion mark, are on the disk before the
//     run counts as done; a run without the mark is rolled back.
//  6. The pending folder becomes the store (or goes), on the disk, before
//     "Finished" is said.
//  7. A rollback puts old content back only over the run's new content or a
//     missing file, flushes what it put back, and only then removes the
//     pending folder.
#include "Transaction.h"

#include <algorithm>
#include <exception>
#include <set>

#include "ContentHash.h"
#include "FileRead.h"
#include "FolderLock.h"
#include "FolderSteps.h"
#include "NewFile.h"
#include "PathDelim.h"
#include "SystemErrors.h"

namespace {

const char* const kStoreName = ".olvastra";
const char* const kPendingName = ".olvastra-pending";
// Written first into a pending folder, before any staged file: a run
// stopped before its record still leaves a folder the next run knows.
const char* const kOwnMarkName = "olvastra";
const std::string_view kOwnMarkText = "olvastra pending folder\n";
const char* const kRecordName = "record";
const char* const kCompleteName = "complete";
// A record is a few lines per file; anything larger is not one of ours.
const size_t kLargestRecord = 64u << 20;

std::string Inside(const std::string& folder, const std::string& name) {
    return folder + kPathDelim + name;
}

std::string UndoStorePath(const std::string& FFolder) {
    return FFolder + kStoreName;
}

std::string PendingPath(const std::string& FFolder) {
    return FFolder + kPendingName;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

void Check(int code, const std::string& shownPath) {
    if (code != 0) ThrowCreateError(shownPath, code);
}

std::string StagedName(const std::string& id) {
    return id + ".new";
}

std::string KeptName(const std::string& id) {
    return id + ".old";
}

// "ID.new" or "ID.old" for an id the program gives out.
bool IsEntryFile(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
           IsEntryId(name.substr(0, name.size() - suffix.size()));
}

uint64_t ContentHashOf(const std::string& path, uint64_t& size) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    TContentHash hash;
    hash.Add(bytes);
    size = hash.Size();
    return hash.Value();
}

bool Holds(const std::string& path, uint64_t size, uint64_t hash) {
    uint64_t actual = 0;
    return ContentHashOf(path, actual) == hash && actual == size;
}

// What stands under one of the store's names, as far as the program can
// prove it.
struct StoreFolder {
    enum class State {
        Absent,
        Ours,        // a whole record, and only the files it names
        Staging,     // the own mark and staged files, no whole record yet
        Unreadable,  // the own mark and kept old content, but no record
        NotOurs,
    } state = State::Absent;
    StoreRecord record;
    bool complete = false;
    std::vector<std::string> names;  // what the folder holds
};

// The own mark, whole; or, in a folder that holds nothing else, cut short
// by a crash while it was written, or zeros where a power cut came before
// its flush.
bool HoldsOwnMark(const std::string& folder, bool alone) {
    const std::string path = Inside(folder, kOwnMarkName);
    std::vector<uint8_t> bytes;
    if (ReadFileStart(path, kOwnMarkText.size() + 1, bytes) > kOwnMarkText.size()) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!alone) return text == kOwnMarkText;
    return kOwnMarkText.substr(0, text.size()) == text ||
           std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool ReadRecordFile(const std::string& path, StoreRecord& record) {
    std::vector<uint8_t> bytes;
    if (ReadFileStart(path, kLargestRecord, bytes) > kLargestRecord) return false;
    return ParseRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), record);
}

StoreFolder ReadStoreFolder(const std::string& path) {
    StoreFolder folder;
    const EntryType type = EntryTypeOf(path);
    if (type == EntryType::Missing) return folder;
    folder.state = StoreFolder::State::NotOurs;
    // Never into a link, and nothing in it but plain files.
    if (type != EntryType::PlainFolder) return folder;
    folder.names = FolderEntries(path);
    for (const std::string& name : folder.names)
        if (EntryTypeOf(Inside(path, name)) != EntryType::PlainFile) return folder;
    const std::set<std::string> names(folder.names.begin(), folder.names.end());
    const auto has = [&](const std::string& name) { return names.count(name) > 0; };

    if (has(kRecordName) && ReadRecordFile(Inside(path, kRecordName), folder.record)) {
        std::set<std::string> allowed = {kOwnMarkName, kRecordName, kCompleteName};
        for (const StoreEntry& entry : folder.record.entries) {
            allowed.insert(StagedName(entry.id));
            allowed.insert(KeptName(entry.id));
        }
        if (!std::includes(allowed.begin(), allowed.end(), names.begin(), names.end())) return folder;
        folder.complete = has(kCompleteName);
        folder.state = StoreFolder::State::Ours;
        return folder;
    }
    // No whole record: an empty folder, or the own mark and what a run
    // writes before its record.
    if (!names.empty() && (!has(kOwnMarkName) || !HoldsOwnMark(path, names.size() == 1))) return folder;
    bool kept = false;
    for (const std::string& name : names) {
        if (IsEntryFile(name, ".old")) {
            kept = true;
        } else if (name != kOwnMarkName && name != kRecordName && name != kCompleteName && !IsEntryFile(name, ".new")) {
            return folder;
        }
    }
    folder.state = kept ? StoreFolder::State::Unreadable : StoreFolder::State::Staging;
    return folder;
}

// The files a folder of its own holds that the program may remove.
std::vector<std::string> OwnFiles(const StoreFolder& folder) {
    if (folder.state != StoreFolder::State::Ours) return folder.names;
    std::vector<std::string> files;
    for (const StoreEntry& entry : folder.record.entries) {
        files.push_back(StagedName(entry.id));
        files.push_back(KeptName(entry.id));
    }
    return files;
}

// Removes the files of a folder of its own, then the folder. The record,
// the completion mark and the own mark go last, in that order: a folder
// ended halfway through its removal still passes for what it was, or for
// one of its own with nothing left to keep.
void RemoveOwnFolder(const std::string& path, const StoreFolder& folder) {
    const std::string last[] = {kRecordName, kCompleteName, kOwnMarkName};
    for (const std::string& name : OwnFiles(folder))
        if (std::find(std::begin(last), std::end(last), name) == std::end(last))
            Check(RemoveFile(Inside(path, name)), path);
    for (const std::string& name : last) Check(RemoveFile(Inside(path, name)), path);
    Check(RemoveEmptyFolder(path), path);
}

bool IsStorePath(const std::string& path) {
    return std::string_view(path).ends_with(kStoreName);
}

std::string NotOursText(const std::string& path) {
    return Quoted(path) + " is not " + (IsStorePath(path) ? "an undo store" : "a pending run") +
           " of this program; move it out of the folder";
}

// Refuses a folder under the store's names that is not the program's.
void RefuseUnlessOurs(const std::string& path, const StoreFolder& folder) {
    if (folder.state == StoreFolder::State::NotOurs) throw EStoreRefused(NotOursText(path));
    if (folder.state == StoreFolder::State::Unreadable)
        throw EStoreRefused(Quoted(path) + " holds the old content of files that " +
                            (IsStorePath(path) ? "the last run" : "an interrupted run") +
                            " replaced, but its record cannot be read; nothing was changed. Move it out of the "
                            "folder and put back its .old files by hand");
    if (folder.state == StoreFolder::State::Absent) return;
    if (const int code = CheckRemovableIn(path))
        throw EStoreRefused(Quoted(path) + " cannot be removed: " + SystemErrorText(code) + "; nothing was changed");
}

// The names in the folder, and in every folder that a frame's link leads
// to, reach the disk.
void FlushFoldersOf(const std::vector<std::string>& targets, const std::string& FFolder) {
    std::set<std::string> folders = {ReplacedFilePath(FFolder.substr(0, FFolder.size() - 1))};
    for (const std::string& target : targets) folders.insert(target.substr(0, target.find_last_of(kPathDelim)));
    for (const std::string& folder : folders)
        Check(FlushFolder(folder.empty() ? std::string(1, kPathDelim) : folder), folder);
}

// The files the entries replace, links followed as the run followed them.
std::vector<std::string> Targets(const std::string& FFolder, const std::vector<StoreEntry>& entries) {
    std::vector<std::string> paths;
    for (const StoreEntry& entry : entries) paths.push_back(FFolder + entry.name);
    return ReplacedFilePaths(paths);
}

// The files that a rollback or undo would write to, read from a record
// that anyone may have written: a frame that is a link to a file outside
// the folder's tree is refused, since the record alone cannot prove that
// the run wrote there.
std::vector<std::string> TargetsInsideTheFolder(const std::string& FFolder, const std::vector<StoreEntry>& entries,
                                                const std::string& refusal) {
    const std::vector<std::string> targets = Targets(FFolder, entries);
    const std::string root = ReplacedFilePath(FFolder.substr(0, FFolder.size() - 1)) + kPathDelim;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].compare(0, root.size(), root) != 0)
            throw EStoreRefused(refusal + Quoted(FFolder + entries[i].name) +
                                " is a link to a file outside the folder; nothing was changed");
    }
    return targets;
}

// What a rollback writes to: the files the record's entries replace, and
// which of them get their old content back.
struct RollBackPlan {
    std::vector<std::string> targets;
    std::vector<size_t> putBack;
};

// A file that holds the run's new content, or is gone, gets its old content
// back; one that still holds its old content needs nothing. Any other
// content is the user's since: it is kept, and the rollback refuses.
RollBackPlan PlanRollBack(const std::string& FFolder, const std::string& pending,
                          const std::vector<StoreEntry>& entries) {
    const std::vector<std::string> targets =
        TargetsInsideTheFolder(FFolder, entries, "Cannot roll back the interrupted run: ");
    std::vector<size_t> putBack;
    for (size_t i = entries.size(); i-- > 0;) {
        const StoreEntry& entry = entries[i];
        const std::string kept = Inside(pending, KeptName(entry.id));
        if (EntryTypeOf(kept) != EntryType::PlainFile) continue;  // not replaced yet
        const std::string shown = FFolder + entry.name;
        uint64_t keptSize = 0;
        const uint64_t keptHash = ContentHashOf(kept, keptSize);
        const bool keptWhole = !entry.oldKnown || (keptSize == entry.oldSize && keptHash == entry.oldHash);
        uint64_t size = 0;
        const bool missing = !FileExists(targets[i]);
        const uint64_t hash = missing ? 0 : ContentHashOf(targets[i], size);
        if (!missing && size == keptSize && hash == keptHash && keptWhole) continue;  // old already
        if (!missing && (size != entry.size || hash != entry.hash))
            throw EStoreRefused("Cannot roll back the interrupted run: " + Quoted(shown) +
                                " was changed since; nothing was changed. Move " + Quoted(shown) +
                                " out of the folder, then start again");
        if (!keptWhole)
            throw EStoreRefused("Cannot roll back the interrupted run: its copy of the old content of " +
                                Quoted(shown) + " in " + Quoted(pending) + " is damaged; nothing was changed");
        putBack.push_back(i);
    }
    return {targets, putBack};
}

RollBackPlan PlanRollBack(const std::string& FFolder, const std::string& pending, const StoreFolder& folder) {
    if (folder.state != StoreFolder::State::Ours) return {};
    return PlanRollBack(FFolder, pending, folder.record.entries);
}

void RollBack(const std::string& FFolder, const std::string& pending, const StoreFolder& folder,
              const RollBackPlan& plan) {
    if (folder.state == StoreFolder::State::Ours) {
        const std::vector<StoreEntry>& entries = folder.record.entries;
        for (size_t i : plan.putBack)
            Check(RenameReplacing(Inside(pending, KeptName(entries[i].id)), plan.targets[i]),
                  FFolder + entries[i].name);
        // What was put back is on the disk before the kept copies go.
        FlushFoldersOf(plan.targets, FFolder);
    }
    RemoveOwnFolder(pending, folder);
    Check(FlushFolder(FFolder), FFolder);
}

// A completed run or undo: its pending folder becomes the store (a run
// that keeps one) or goes, and the store of the run before goes.
void Tidy(const std::string& FFolder, const std::string& pending, const StoreFolder& folder) {
    const std::string store = UndoStorePath(FFolder);
    const StoreFolder before = ReadStoreFolder(store);
    RefuseUnlessOurs(store, before);
    if (before.state != StoreFolder::State::Absent) RemoveOwnFolder(store, before);
    if (folder.record.kind == "run" && folder.record.keep) {
        Check(RenameFolder(pending, store), store);
    } else {
        RemoveOwnFolder(pending, folder);
    }
    Check(FlushFolder(FFolder), FFolder);
}

// The checks every run, undo and dry run makes before anything else: what
// stands under the store's names is the program's and may be removed, and
// an interrupted run can be rolled back without losing content.
Recovery PlanRecovery(const std::string& FFolder, StoreFolder& pending, RollBackPlan& rollBack) {
    const std::string store = UndoStorePath(FFolder);
    RefuseUnlessOurs(store, ReadStoreFolder(store));
    const std::string path = PendingPath(FFolder);
    pending = ReadStoreFolder(path);
    RefuseUnlessOurs(path, pending);
    if (pending.state == StoreFolder::State::Absent) return Recovery::Nothing;
    if (pending.state == StoreFolder::State::Ours && pending.complete) return Recovery::Finished;
    rollBack = PlanRollBack(FFolder, path, pending);
    return Recovery::RolledBack;
}

}  // namespace

TTransaction::TTransaction(std::string folder, StoreRecord record)
    : FFolder(std::move(folder)),
      FPending(PendingPath(FFolder)),
      FRecord(std::move(record)),
      FFlushEach(FlushEachFileIn(FFolder)) {}

TTransaction::~TTransaction() {
    if (FDone || !FCreated) return;
    try {
        const StoreFolder pending = ReadStoreFolder(FPending);
        RollBack(FFolder, FPending, pending, PlanRollBack(FFolder, FPending, pending));
    } catch (...) {
        // Left for the next run or undo in the folder, which rolls back first.
    }
}

void TTransaction::RollBackAfterFailure() {
    if (FDone || !FCreated) return;
    FDone = true;
    const std::exception_ptr failure = std::current_exception();
    try {
        const StoreFolder pending = ReadStoreFolder(FPending);
        RefuseUnlessOurs(FPending, pending);
        RollBack(FFolder, FPending, pending, PlanRollBack(FFolder, FPending, pending));
    } catch (const Exception& e) {
        throw Exception(FailureMessage(failure) + ". The folder " + Quoted(FFolder) +
                        " is not back as it was yet: " + e.Message() + ". The next run or undo in it finishes that");
    }
}

void TTransaction::CreatePendingFolder(const std::string& shownPath) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FCreated) return;
    Check(CreateFolder(FPending, /*hidden=*/true), shownPath);
    FCreated = true;
    const std::string path = Inside(FPending, kOwnMarkName);
    TNewFile mark(path, "", path);
    mark.Write(std::span(reinterpret_cast<const uint8_t*>(kOwnMarkText.data()), kOwnMarkText.size()));
    // Whole on the disk before any staged file is named beside it.
    mark.Close(/*flush=*/true);
}

std::string TTransaction::StagedPath(const std::string& id, const std::string& shownPath) {
    CreatePendingFolder(shownPath);
    return Inside(FPending, StagedName(id));
}

StoreEntry TTransaction::Stage(const std::string& id, const std::string& path, const TContentHash& old,
                               const std::function<void(TNewFile&)>& write) {
    TNewFile file(StagedPath(id, path), path, path);
    write(file);
    // Where each file is flushed on its own, here, on the worker that wrote
    // it, the flush overlaps the next frame's work.
    file.Close(FFlushEach);
    StoreEntry entry{id, path.substr(FFolder.size()), file.Size(), file.Hash()};
    entry.oldKnown = true;
    entry.oldSize = old.Size();
    entry.oldHash = old.Value();
    return entry;
}

void TTransaction::Add(StoreEntry entry) {
    std::lock_guard<std::mutex> guard(FLock);
    FRecord.entries.push_back(std::move(entry));
}

void TTransaction::Commit() {
    CreatePendingFolder(FPending);
    // 2. Every staged file's data reaches the disk (or did as Stage closed
    // it). 3. The record follows, then the names of the pending folder and
    // of its files: from here on a power cut leaves a record that names
    // every file to give back, and whole new content to put in.
    if (!FFlushEach) Check(FlushFileSystemOf(FPending), FPending);
    {
        const std::string path = Inside(FPending, kRecordName);
        const std::string text = FormatRecord(FRecord);
        TNewFile record(path, "", path);
        record.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        record.Close(/*flush=*/true);
    }
    Check(FlushFolder(FPending), FPending);
    Check(FlushFolder(FFolder), FPending);

    // 4. The originals are replaced, each name holding old or new content
    // at every moment; then the new names reach the disk.
    const std::vector<std::string> targets = Targets(FFolder, FRecord.entries);
    for (size_t i = 0; i < FRecord.entries.size(); ++i) {
        const std::string& id = FRecord.entries[i].id;
        Check(ReplaceKeeping(targets[i], Inside(FPending, StagedName(id)), Inside(FPending, KeptName(id))),
              FFolder + FRecord.entries[i].name);
    }
    FlushFoldersOf(targets, FFolder);

    // 5. The mark, on the disk: from here on the next run or undo keeps
    // this one, whatever the power does.
    {
        const std::string path = Inside(FPending, kCompleteName);
        TNewFile mark(path, "", path);
        mark.Close(/*flush=*/true);
    }
    Check(FlushFolder(FPending), FPending);
    FDone = true;
    // 6. The pending folder becomes the store, on the disk before the
    // caller says "Finished".
    try {
        StoreFolder pending;
        pending.state = StoreFolder::State::Ours;
        pending.record = FRecord;
        pending.complete = true;
        Tidy(FFolder, FPending, pending);
    } catch (const Exception& e) {
        throw Exception(e.Message() + ". The files hold their new content; the next run or undo in " + Quoted(FFolder) +
                        " finishes putting its undo store in place");
    }
}

TFolderLock LockFolder(const std::string& FFolder, bool lookOnly) {
    TFolderLock lock(FFolder, lookOnly);
    if (lock.Busy()) throw EFolderBusy("Another run or undo is working in \"" + FFolder + "\"; nothing was changed");
    return lock;
}

Recovery PendingRecovery(const std::string& FFolder) {
    StoreFolder pending;
    RollBackPlan rollBack;
    return PlanRecovery(FFolder, pending, rollBack);
}

Recovery RecoverFolder(const std::string& FFolder) {
    StoreFolder pending;
    RollBackPlan rollBack;
    const Recovery recovery = PlanRecovery(FFolder, pending, rollBack);
    const std::string path = PendingPath(FFolder);
    if (recovery == Recovery::Finished) Tidy(FFolder, path, pending);
    if (recovery == Recovery::RolledBack) RollBack(FFolder, path, pending, rollBack);
    return recovery;
}

UndoOutcome UndoLastRun(const std::string& FFolder, bool& rolledBack) {
    const TFolderLock lock = LockFolder(FFolder);
    rolledBack = RecoverFolder(FFolder) == Recovery::RolledBack;
    const std::string store = UndoStorePath(FFolder);
    const StoreFolder folder = ReadStoreFolder(store);
    const StoreRecord& record = folder.record;
    if (folder.state != StoreFolder::State::Ours || !folder.complete || record.kind != "run" || !record.keep)
        return UndoOutcome::NothingToUndo;

    // Every file must still hold what the run wrote, and the store must
    // still hold its old content whole; otherwise nothing is touched.
    const std::vector<std::string> targets = TargetsInsideTheFolder(FFolder, record.entries, "Cannot undo: ");
    std::vector<StoreEntry> entries;
    for (size_t i = 0; i < record.entries.size(); ++i) {
        const StoreEntry& entry = record.entries[i];
        const std::string shown = FFolder + entry.name;
        if (!FileExists(targets[i]) || !Holds(targets[i], entry.size, entry.hash))
            throw EUndoRefused("Cannot undo: " + Quoted(shown) + " was changed or removed since the last run");
        const std::string kept = Inside(store, KeptName(entry.id));
        if (EntryTypeOf(kept) != EntryType::PlainFile)
            throw EUndoRefused("Cannot undo: the undo store no longer holds the old content of " + Quoted(shown));
        StoreEntry back{entry.id, entry.name, 0, 0, true, entry.size, entry.hash};
        back.hash = ContentHashOf(kept, back.size);
        if (entry.oldKnown && (back.size != entry.oldSize || back.hash != entry.oldHash))
            throw EUndoRefused("Cannot undo: the undo store's copy of the old content of " + Quoted(shown) +
                               " is damaged");
        CheckFileWritable(shown);
        entries.push_back(back);
    }

    // The old content goes back through a transaction of its own, as a
    // second name of each kept file (a copy where the file system has no
    // links): the store stays whole until the undo is complete.
    TTransaction transaction(FFolder, StoreRecord{"undo", RecordTime(), record.dx, record.dy, record.depth, false, {}});
    try {
        for (const StoreEntry& entry : entries) {
            const std::string staged = transaction.StagedPath(entry.id, FFolder + entry.name);
            Check(KeepCopy(Inside(store, KeptName(entry.id)), staged), FFolder + entry.name);
            transaction.Add(entry);
        }
        transaction.Commit();
    } catch (...) {
        transaction.RollBackAfterFailure();
        throw;
    }
    return UndoOutcome::Undone;
}
