// The commit of a run or undo. Its rules, each kept where the code says so:
//  1. Nothing in the folder changes before every new file is staged in the
//     pending folder, which holds the program's own mark first.
//  2. Every staged file's data is on the disk before the record is.
//  3. The record, and the names of the pending folder and its files, are on
//     the disk before the first original is replaced.
//  4. Each original is kept as ID.old (a second name, or a rename where the
//     file system has no links) as the staged file takes its name: the
//     name holds old or new content at every moment. Right before, the
//     original is checked to be the file the plan read: nobody's edit is
//     replaced.
//  5. The new names, then the completion mark, are on the disk before the
//     run counts as done; a run without the mark is rolled back.
//  6. The pending folder becomes the store (or goes), on the disk, before
//     "Finished" is said. A run whose store could not be tidied is done
//     all the same, and says so.
//  7. A rollback puts old content back only over the run's new content or a
//     missing file, flushes what it put back, and only then removes the
//     pending folder.
#include "Transaction.h"

#include <algorithm>
#include <exception>
#include <set>

#include "FileRead.h"
#include "FolderSteps.h"
#include "LegacyContentHash.h"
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
// A record holds a few lines, then one line per file; with every byte of a
// long name escaped, a line stays within kRecordLine. A record longer than
// the files that folder and store hold allow is not ours, and is judged
// without being read whole.
const size_t kRecordHead = 4096;
const size_t kRecordLine = 4096;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

void Check(int code, const std::string& shownPath) {
    if (code != 0) ThrowCreateError(shownPath, code);
}

// "ID.new" or "ID.old" for an id the program gives out.
bool IsEntryFile(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
           IsEntryId(name.substr(0, name.size() - suffix.size()));
}

bool IsStore(const StoreFolder& folder) {
    return std::string_view(folder.path).ends_with(kStoreName);
}

// The own mark, whole; or, in a folder that holds nothing else, cut short
// by a crash while it was written, or zeros where a power cut came before
// its flush.
bool HoldsOwnMark(const TFolder& folder, bool alone) {
    std::vector<uint8_t> bytes;
    if (ReadFileStartIn(folder, kOwnMarkName, kOwnMarkText.size() + 1, bytes) > kOwnMarkText.size()) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!alone) return text == kOwnMarkText;
    return kOwnMarkText.substr(0, text.size()) == text ||
           std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool ReadRecordFile(const TFolder& folder, size_t files, StoreRecord& record) {
    const size_t longest = kRecordHead + kRecordLine * files;
    std::vector<uint8_t> bytes;
    if (ReadFileStartIn(folder, kRecordName, longest + 1, bytes) > longest) return false;
    return ParseRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), record) &&
           record.entries.size() <= files;
}

// Judges what the store folder, open in `folder.folder`, holds. `files`
// tells how many entries the folder it lies in holds.
void Judge(StoreFolder& folder, const std::function<size_t()>& files) {
    folder.state = StoreFolder::State::NotOurs;
    folder.record = {};
    folder.complete = false;
    folder.names.clear();
    int error = 0;
    const auto entries = ListFolder(folder.folder, &error);
    if (!entries) {
        folder.state = StoreFolder::State::Unlistable;
        folder.listError = error;
        return;
    }
    // Nothing in it but plain files.
    for (const FolderEntry& entry : *entries) {
        if (entry.type != EntryType::PlainFile) return;
        folder.names.push_back(entry.name);
    }
    std::sort(folder.names.begin(), folder.names.end());
    const std::set<std::string> names(folder.names.begin(), folder.names.end());
    const auto has = [&](const std::string& name) { return names.count(name) > 0; };

    if (has(kRecordName) && ReadRecordFile(folder.folder, files() + names.size(), folder.record)) {
        std::set<std::string> allowed = {kOwnMarkName, kRecordName, kCompleteName};
        for (const StoreEntry& entry : folder.record.entries) {
            allowed.insert(StagedName(entry.id));
            allowed.insert(KeptName(entry.id));
        }
        if (!std::includes(allowed.begin(), allowed.end(), names.begin(), names.end())) return;
        folder.complete = has(kCompleteName);
        folder.state = StoreFolder::State::Ours;
        return;
    }
    // No whole record: an empty folder, or the own mark and what a run
    // writes before its record.
    if (!names.empty() && (!has(kOwnMarkName) || !HoldsOwnMark(folder.folder, names.size() == 1))) return;
    bool kept = false;
    for (const std::string& name : names) {
        if (IsEntryFile(name, ".old")) {
            kept = true;
        } else if (name != kOwnMarkName && name != kRecordName && name != kCompleteName && !IsEntryFile(name, ".new")) {
            return;
        }
    }
    folder.state = kept ? StoreFolder::State::Unreadable : StoreFolder::State::Staging;
}

// Opens and judges what stands under the store's name `name`: only a real
// folder, never a link, junction or other reparse point, is opened.
StoreFolder ReadStoreFolder(const TFolder& root, const std::string& name, const std::function<size_t()>& files) {
    StoreFolder folder;
    folder.path = root.PathOf(name);
    const EntryType type = EntryTypeIn(root, name);
    if (type == EntryType::Missing) return folder;
    folder.state = StoreFolder::State::NotOurs;
    if (type != EntryType::PlainFolder) return folder;
    if (const int code = OpenChildFolder(root, name, folder.folder)) {
        // A link swapped in meanwhile is not ours; a folder this user may not
        // open is not known to be.
        if (!IsNoPlainFolderError(code)) {
            folder.state = StoreFolder::State::Unlistable;
            folder.listError = code;
        }
        return folder;
    }
    Judge(folder, files);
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

// Removes the files of a folder of its own, then the folder, through the
// handle it was judged by. The record, the completion mark and the own
// mark go last, in that order: a folder ended halfway through its removal
// still passes for what it was, or for one of its own with nothing left to
// keep.
void RemoveOwnFolder(const TFolder& root, const std::string& name, StoreFolder& folder) {
    const std::string last[] = {kRecordName, kCompleteName, kOwnMarkName};
    for (const std::string& file : OwnFiles(folder))
        if (std::find(std::begin(last), std::end(last), file) == std::end(last))
            Check(RemoveFileIn(folder.folder, file), folder.path);
    for (const std::string& file : last) Check(RemoveFileIn(folder.folder, file), folder.path);
    Check(RemoveChildFolder(root, name, folder.folder), folder.path);
    folder.state = StoreFolder::State::Absent;
}

std::string NotOursText(const StoreFolder& folder) {
    return Quoted(folder.path) + " is not " + (IsStore(folder) ? "an undo store" : "a pending run") +
           " of this program; move it out of the folder";
}

// Refuses a folder under the store's names that is not the program's.
void RefuseUnlessOurs(const StoreFolder& folder) {
    switch (folder.state) {
        case StoreFolder::State::Absent:
            return;
        case StoreFolder::State::NotOurs:
            throw EStoreRefused(NotOursText(folder));
        case StoreFolder::State::Unlistable:
            throw EStoreRefused(Quoted(folder.path) + " cannot be read (" + SystemErrorText(folder.listError) +
                                "), so it is not known to be the program's; nothing was changed");
        case StoreFolder::State::Unreadable:
            throw EStoreRefused(Quoted(folder.path) + " holds the old content of files that " +
                                (IsStore(folder) ? "the last run" : "an interrupted run") +
                                " replaced, but its record cannot be read; nothing was changed. Move it out of the "
                                "folder and put back its .old files by hand");
        default:
            break;
    }
    if (const int code = CheckRemovableIn(folder.folder))
        throw EStoreRefused(Quoted(folder.path) + " cannot be removed: " + SystemErrorText(code) +
                            "; nothing was changed");
}

// The names in the folder, and in every sub-folder that a frame's link
// leads into, reach the disk.
void FlushFoldersOf(const TGate& gate, const std::vector<Target>& targets) {
    Check(FlushFolder(gate.Root()), gate.Folder());
    std::set<std::string> below;
    for (const Target& target : targets) {
        const size_t delim = target.inTree.find_last_of(kPathDelim);
        if (delim != std::string::npos) below.insert(target.inTree.substr(0, delim));
    }
    for (const std::string& sub : below) {
        TFolder folder;
        Check(OpenFolder(gate.Root().PathOf(sub), folder), gate.Shown(sub));
        Check(FlushFolder(folder), gate.Shown(sub));
    }
}

// What a rollback writes to: the files the record's entries replace, and
// which of them get their old content back.
struct RollBackPlan {
    std::vector<Target> targets;
    std::vector<FileContent> found;  // what each target held when planned
    std::vector<size_t> putBack;
};

// Why a rollback cannot go on, in the words of who asked for it: the next
// run or undo, which found an interrupted one and has changed nothing yet,
// or a run or undo putting back what it did itself.
struct RollBackWords {
    std::string start;
    std::string kept;
};
const RollBackWords kRecovering{"Cannot roll back the interrupted run: ", "nothing was changed"};
const RollBackWords kPuttingBack{"", "it is kept as it is"};

// A file that holds the run's new content, or is gone, gets its old content
// back; one that still holds its old content needs nothing. Any other
// content is the user's since: it is kept, and the rollback refuses.
RollBackPlan PlanRollBack(const TGate& gate, const StoreFolder& pending, const RollBackWords& words) {
    RollBackPlan plan;
    if (pending.state != StoreFolder::State::Ours) return plan;
    const std::vector<StoreEntry>& entries = pending.record.entries;
    const int version = pending.record.version;
    plan.targets.resize(entries.size());
    plan.found.resize(entries.size());
    for (size_t i = entries.size(); i-- > 0;) {
        const StoreEntry& entry = entries[i];
        const std::string kept = KeptName(entry.id);
        if (EntryTypeIn(pending.folder, kept) != EntryType::PlainFile) continue;  // not replaced yet
        const std::string shown = gate.Shown(entry.name);
        const Target target = gate.Admit(entry.name, words.start);
        const FileContent old = ContentIn(pending.folder, kept, pending.folder.PathOf(kept), version);
        const bool keptWhole = !entry.oldKnown || (old.size == entry.oldSize && old.asRecorded == entry.oldHash);
        if (target.stamp) {
            const FileContent now = ContentIn(gate.Root(), target.inTree, shown, version);
            plan.found[i] = now;
            if (now.size == old.size && now.asRecorded == old.asRecorded && keptWhole) continue;  // old already
            if (now.size != entry.size || now.asRecorded != entry.hash)
                throw EStoreRefused(words.start + Quoted(shown) + " was changed since; " + words.kept + ". Move " +
                                    Quoted(shown) + " out of the folder, then start again");
        }
        if (!keptWhole)
            throw EStoreRefused(words.start + "the copy of the old content of " + Quoted(shown) + " in " +
                                Quoted(pending.path) + " is damaged; " + words.kept);
        plan.targets[i] = target;
        plan.putBack.push_back(i);
    }
    return plan;
}

void RollBack(TWorkFolder& work, const RollBackPlan& plan) {
    const TGate& gate = work.Gate();
    StoreFolder& pending = work.Pending();
    if (pending.state == StoreFolder::State::Ours) {
        const std::vector<StoreEntry>& entries = pending.record.entries;
        for (size_t i : plan.putBack) {
            const Target& target = plan.targets[i];
            const std::string shown = gate.Shown(entries[i].name);
            // Somebody's edit since the plan read the file is kept; the
            // next run or undo finishes the rollback.
            if (!gate.Unchanged(target, plan.found[i].size, plan.found[i].current))
                throw EStoreRefused(Quoted(shown) +
                                    " was changed by someone else while an interrupted run was rolled back; it is "
                                    "kept as it is. Move it out of the folder, then start again");
            Check(RenameIn(pending.folder, KeptName(entries[i].id), gate.Root(), target.inTree), shown);
        }
        // What was put back is on the disk before the kept copies go.
        std::vector<Target> putBack;
        for (size_t i : plan.putBack) putBack.push_back(plan.targets[i]);
        FlushFoldersOf(gate, putBack);
    }
    RemoveOwnFolder(gate.Root(), kPendingName, pending);
    Check(FlushFolder(gate.Root()), gate.Folder());
}

// A completed run or undo: its pending folder becomes the store (a run
// that keeps one) or goes, and the store of the run before goes; with
// `flush`, on the disk when this returns.
void Tidy(TWorkFolder& work, bool flush = true) {
    const TFolder& root = work.Gate().Root();
    StoreFolder& before = work.Store();
    StoreFolder& pending = work.Pending();
    work.Reread(before);
    RefuseUnlessOurs(before);
    if (before.state != StoreFolder::State::Absent) RemoveOwnFolder(root, kStoreName, before);
    if (pending.record.kind == "run" && pending.record.keep) {
        Check(RenameChildFolder(root, kPendingName, pending.folder, kStoreName), before.path);
        before = std::move(pending);
        before.path = root.PathOf(kStoreName);
        pending = StoreFolder{};
        pending.path = root.PathOf(kPendingName);
    } else {
        RemoveOwnFolder(root, kPendingName, pending);
    }
    if (flush) Check(FlushFolder(root), work.Folder());
}

// The checks every run, undo and dry run makes before anything else: what
// stands under the store's names is the program's and may be removed, and
// an interrupted run can be rolled back without losing content.
Recovery PlanRecovery(TWorkFolder& work, RollBackPlan& rollBack, StoreRecord* found) {
    if (work.Missing()) return Recovery::Nothing;
    RefuseUnlessOurs(work.Store());
    const StoreFolder& pending = work.Pending();
    RefuseUnlessOurs(pending);
    if (found) *found = pending.record;
    if (pending.state == StoreFolder::State::Absent) return Recovery::Nothing;
    if (pending.state == StoreFolder::State::Ours && pending.complete) return Recovery::Finished;
    rollBack = PlanRollBack(work.Gate(), pending, kRecovering);
    return Recovery::RolledBack;
}

}  // namespace

std::string StagedName(const std::string& id) {
    return id + ".new";
}

std::string KeptName(const std::string& id) {
    return id + ".old";
}

FileContent ContentIn(const TFolder& folder, const std::string& relative, const std::string& shownPath, int version) {
    TFileReader file(folder, relative, shownPath);
    TContentHash hash;
    TLegacyContentHash legacy;
    std::vector<uint8_t> buffer(1 << 16);
    for (uint64_t at = 0;;) {
        const size_t got = file.ReadAt(at, buffer);
        if (got == 0) break;
        const std::span<const uint8_t> piece(buffer.data(), got);
        hash.Add(piece);
        if (version < 3) legacy.Add(piece);
        at += got;
    }
    FileContent content{hash.Size(), hash.Value(), hash.Value()};
    if (version < 3) content.asRecorded = ContentFingerprint{0, legacy.Value()};
    return content;
}

TWorkFolder::TWorkFolder(const std::string& FFolder, bool lookOnly)
    : FLock(LockFolder(FFolder, lookOnly)), FGate(FFolder) {
    FStore.path = FFolder + kStoreName;
    FPending.path = FFolder + kPendingName;
    if (const int code = FGate.OpenError()) {
        // No folder there at all, or a file: the user is to enter another.
        FMissing = IsMissingError(code) || IsNoPlainFolderError(code);
        if (!FMissing) throw EFOpenError("Cannot open folder " + Quoted(FFolder) + ". " + SystemErrorText(code));
        return;
    }
    const auto files = [this] { return FolderEntries(); };
    FStore = ReadStoreFolder(FGate.Root(), kStoreName, files);
    FPending = ReadStoreFolder(FGate.Root(), kPendingName, files);
}

size_t TWorkFolder::FolderEntries() {
    if (!FEntries) {
        const auto entries = ListFolder(FGate.Root());
        FEntries = entries ? entries->size() : 0;
    }
    return *FEntries;
}

void TWorkFolder::Reread(StoreFolder& folder) {
    if (!folder.folder.Valid()) {
        const std::string name = &folder == &FStore ? kStoreName : kPendingName;
        folder = ReadStoreFolder(FGate.Root(), name, [this] { return FolderEntries(); });
        return;
    }
    Judge(folder, [this] { return FolderEntries(); });
}

void TWorkFolder::CheckPathsFit(size_t entries, const std::vector<Target>& targets) const {
    // The pending folder's longest name: the last frame's staged or kept file.
    std::string id(std::max<size_t>(6, std::to_string(entries).size()) + 1, '0');
    id[0] = 'f';
    std::string longest = FGate.Root().PathOf(kPendingName) + kPathDelim + StagedName(id);
    for (const Target& target : targets)
        if (FGate.Shown(target.inTree).size() > longest.size()) longest = FGate.Shown(target.inTree);
    const size_t length = PathLength(longest);
    if (length > LongestPath())
        throw ETargetRefused("The path " + Quoted(longest) + " is too long for this system: it needs " +
                             std::to_string(length) + " characters, the system takes " + std::to_string(LongestPath()) +
                             "; nothing was changed");
}

Recovery TWorkFolder::PendingRecovery(StoreRecord* found) {
    RollBackPlan rollBack;
    return PlanRecovery(*this, rollBack, found);
}

Recovery TWorkFolder::Recover(StoreRecord* found) {
    RollBackPlan rollBack;
    const Recovery recovery = PlanRecovery(*this, rollBack, found);
    if (recovery == Recovery::Finished) Tidy(*this);
    if (recovery == Recovery::RolledBack) RollBack(*this, rollBack);
    return recovery;
}

Recovery RecoverFolder(const std::string& FFolder) {
    TWorkFolder work(FFolder, false);
    return work.Recover();
}

TTransaction::TTransaction(TWorkFolder& work, StoreRecord record, Flushing flushing)
    : FWork(work),
      FRecord(std::move(record)),
      FFlushEach(FlushEachFileIn(work.Gate().Root())),
      FOwnFlushes(flushing == Flushing::Own || FFlushEach) {
    FRecord.version = kRecordVersion;
}

TTransaction::~TTransaction() {
    if (FDone || !FCreated) return;
    try {
        FWork.Reread(FWork.Pending());
        RollBack(FWork, PlanRollBack(FWork.Gate(), FWork.Pending(), kPuttingBack));
    } catch (...) {
        // Left for the next run or undo in the folder, which rolls back first.
    }
}

void TTransaction::RollBackAfterFailure() {
    if (FDone || !FCreated) return;
    FDone = true;
    const std::exception_ptr failure = std::current_exception();
    try {
        StoreFolder& pending = FWork.Pending();
        FWork.Reread(pending);
        RefuseUnlessOurs(pending);
        RollBack(FWork, PlanRollBack(FWork.Gate(), pending, kPuttingBack));
    } catch (const Exception& e) {
        throw ERollBackUnfinished(FailureMessage(failure) + ". The folder " + Quoted(FWork.Folder()) +
                                  " is not back as it was yet: " + e.Message() +
                                  ". The next run or undo in it finishes that");
    }
}

void TTransaction::CreatePendingFolder(const std::string& shownPath) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FCreated) return;
    const TFolder& root = FWork.Gate().Root();
    StoreFolder& pending = FWork.Pending();
    Check(MakeChildFolder(root, kPendingName, /*hidden=*/true, pending.folder), shownPath);
    FCreated = true;
    pending.state = StoreFolder::State::Staging;
    TNewFile mark(pending.folder, kOwnMarkName, OwnFileRights(root), pending.folder.PathOf(kOwnMarkName));
    mark.Write(std::span(reinterpret_cast<const uint8_t*>(kOwnMarkText.data()), kOwnMarkText.size()));
    // Whole on the disk before any staged file is named beside it.
    mark.Close(/*flush=*/true);
}

StoreEntry TTransaction::Stage(const std::string& id, const Target& target, const TContentHash& old,
                               const std::function<void(TNewFile&)>& write) {
    const std::string shown = FWork.Gate().Shown(target.name);
    CreatePendingFolder(shown);
    TNewFile file(FWork.Pending().folder, StagedName(id), target.stamp ? RightsOf(*target.stamp) : NewFileRights{},
                  shown);
    write(file);
    // Where each file is flushed on its own, here, on the worker that wrote
    // it, the flush overlaps the next frame's work.
    file.Close(FFlushEach);
    return StoreEntry{id, target.name, file.Size(), file.Hash(), true, old.Size(), old.Value()};
}

void TTransaction::StageKept(const std::string& id, const Target& target, const TFolder& from,
                             const std::string& kept) {
    const std::string shown = FWork.Gate().Shown(target.name);
    CreatePendingFolder(shown);
    Check(KeepCopy(from, kept, FWork.Pending().folder, StagedName(id)), shown);
}

void TTransaction::Add(StoreEntry entry, Target target) {
    std::lock_guard<std::mutex> guard(FLock);
    FRecord.entries.push_back(std::move(entry));
    FTargets.push_back(std::move(target));
}

std::string TTransaction::Commit() {
    WriteRecord();
    ReplaceOriginals();
    MarkComplete();
    return TidyUp();
}

void TTransaction::WriteRecord() {
    const TFolder& root = FWork.Gate().Root();
    StoreFolder& pending = FWork.Pending();
    CreatePendingFolder(pending.path);
    // 2. Every staged file's data reaches the disk (or did as Stage closed
    // it). 3. The record follows, then the names of the pending folder and
    // of its files: from here on a power cut leaves a record that names
    // every file to give back, and whole new content to put in.
    if (FOwnFlushes && !FFlushEach) Check(FlushFileSystemOf(pending.folder), pending.path);
    {
        const std::string text = FormatRecord(FRecord);
        TNewFile record(pending.folder, kRecordName, OwnFileRights(root), pending.folder.PathOf(kRecordName),
                        /*durable=*/true);
        record.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        record.Close(/*flush=*/FOwnFlushes);
    }
    if (!FOwnFlushes) return;
    Check(FlushFolder(pending.folder), pending.path);
    Check(FlushFolder(root), pending.path);
}

void TTransaction::ReplaceOriginals() {
    const TGate& gate = FWork.Gate();
    const TFolder& root = gate.Root();
    StoreFolder& pending = FWork.Pending();
    // 4. The originals are replaced, each name holding old or new content
    // at every moment, each checked first; then the new names reach the
    // disk. A file with more than one name among the targets gets its
    // change time moved by the second name the first one keeps: the later
    // ones are stamped anew.
    for (size_t i = 0; i < FRecord.entries.size(); ++i) {
        const StoreEntry& entry = FRecord.entries[i];
        Target& target = FTargets[i];
        if (!gate.Unchanged(target, entry.oldSize, entry.oldHash))
            throw EChangedMeanwhile(Quoted(gate.Shown(entry.name)) + " was changed by someone else while the " +
                                    FRecord.kind + " was working; nothing was changed");
        Check(ReplaceKeeping(root, target.inTree, pending.folder, StagedName(entry.id), KeptName(entry.id)),
              gate.Shown(entry.name));
        if (!target.stamp) continue;
        for (size_t j = i + 1; j < FTargets.size(); ++j) {
            if (!FTargets[j].stamp || !FTargets[j].stamp->SameFile(*target.stamp)) continue;
            if (const std::optional<FileStamp> now = StampIn(pending.folder, KeptName(entry.id)))
                if (now->SameFile(*target.stamp)) TGate::Restamp(FTargets[j], *now);
        }
    }
    if (FOwnFlushes) FlushFoldersOf(gate, FTargets);
}

void TTransaction::MarkComplete() {
    const TFolder& root = FWork.Gate().Root();
    StoreFolder& pending = FWork.Pending();
    // 5. The mark, on the disk: from here on the next run or undo keeps
    // this one, whatever the power does.
    {
        TNewFile mark(pending.folder, kCompleteName, OwnFileRights(root), pending.folder.PathOf(kCompleteName),
                      /*durable=*/true);
        mark.Close(/*flush=*/FOwnFlushes);
    }
    if (FOwnFlushes) Check(FlushFolder(pending.folder), pending.path);
    // Done, once on the disk: here, or after the caller's flush.
    if (FOwnFlushes) FDone = true;
    pending.state = StoreFolder::State::Ours;
    pending.record = FRecord;
    pending.complete = true;
}

std::string TTransaction::TidyUp() {
    FDone = true;
    // 6. The pending folder becomes the store, on the disk before the
    // caller says "Finished".
    try {
        Tidy(FWork, FOwnFlushes);
    } catch (const Exception& e) {
        return e.Message() + ". The files hold their new content; the next run or undo in " + Quoted(FWork.Folder()) +
               " finishes putting its undo store in place";
    }
    return "";
}

TFolderLock LockFolder(const std::string& FFolder, bool lookOnly) {
    TFolderLock lock(FFolder, lookOnly);
    if (lock.Busy()) throw EFolderBusy("Another run or undo is working in \"" + FFolder + "\"; nothing was changed");
    return lock;
}
