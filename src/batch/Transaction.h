// The folder's undo store, and the transaction that every run and every
// undo is: staged files first, a record on the disk, then each file
// replaced in one step while its old content is kept, then a completion
// mark. A run or undo that did not reach its mark is rolled back by the
// next one in that folder, so it never happened.
//
// In the folder: ".olvastra-pending" while a run or undo is in progress,
// ".olvastra" (the undo store) for the last completed run, and on Windows
// ".olvastra-lock" while one holds the folder (see LockFolder). The first
// two each hold "olvastra" (the mark that the program made the folder,
// written first), "record", "complete" once done, and per replaced file
// ID.new (content staged to go in) and ID.old (what the file held before).
// Nothing in them ends in ".bmp" or is named "liste.txt".
//
// Those folders are read back from a folder that anyone may have written.
// The program takes one for its own only when it is a real folder holding
// nothing but the files above, and acts on it only where the content of
// each file proves what the record says; anything else is refused before
// anything is touched. It removes only the files its record names. Each
// is opened once and used through that handle for the rest of the work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ContentHash.h"
#include "Exceptions.h"
#include "FolderLock.h"
#include "Gate.h"
#include "NewFile.h"
#include "StoreRecord.h"

// An undo that would not give back what the run replaced.
class EUndoRefused : public Exception {
public:
    using Exception::Exception;
};

// Another run or undo is working in the folder.
class EFolderBusy : public Exception {
public:
    using Exception::Exception;
};

// Something under the store's names that the program cannot prove it
// wrote, or cannot act on without losing content; nothing was changed.
class EStoreRefused : public Exception {
public:
    using Exception::Exception;
};

// A run or undo failed, and putting the folder back failed too: it is not
// back as it was yet, and the next run or undo in it finishes that.
class ERollBackUnfinished : public Exception {
public:
    using Exception::Exception;
};

// The names in a store folder of an entry's files.
std::string StagedName(const std::string& id);
std::string KeptName(const std::string& id);

// A file's size and fingerprint as a record of `version` keeps them, and
// its XXH3 fingerprint, which a new record keeps. Opens and fails as
// TFileReader.
struct FileContent {
    uint64_t size = 0;
    ContentFingerprint asRecorded;
    ContentFingerprint current;
};
FileContent ContentIn(const TFolder& folder, const std::string& relative, const std::string& shownPath, int version);

// What stands under one of the store's names, as far as the program can
// prove it; held open while the work lasts, where it is a folder.
struct StoreFolder {
    enum class State {
        Absent,
        Ours,        // a whole record, and only the files it names
        Staging,     // the own mark and staged files, no whole record yet
        Unreadable,  // the own mark and kept old content, but no record
        Unlistable,  // a folder whose entries cannot be read: not known to be ours
        NotOurs,
    } state = State::Absent;
    std::string path;  // as the user knows it
    TFolder folder;
    StoreRecord record;
    bool complete = false;
    std::vector<std::string> names;  // what the folder holds, in name order
    int listError = 0;
};

enum class Recovery { Nothing, RolledBack, Finished };

// A folder that a run, undo or dry run works in, for as long as it works:
// held against other runs and undos, opened and resolved once (its gate),
// and its store's folders read once and held open.
class TWorkFolder {
public:
    // Fails with EFolderBusy where another run or undo holds the folder,
    // before anything is read or written; a dry run only looks
    // (`lookOnly`, see TFolderLock). A folder that is there but cannot be
    // opened fails with "Cannot open folder "%s". %s".
    TWorkFolder(const std::string& FFolder, bool lookOnly);
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;

    // The folder is not there at all.
    bool Missing() const { return FMissing; }
    const TGate& Gate() const { return FGate; }
    const std::string& Folder() const { return FGate.Folder(); }

    // What a run or undo does first: a run or undo that did not complete is
    // rolled back; one that completed but was not yet tidied (its pending
    // folder not yet the store) is tidied. `found` gets the record of what
    // was found in the pending folder. Fails with EStoreRefused, changing
    // nothing, where the store's names hold something that is not the
    // program's, or a rollback would destroy content.
    Recovery Recover(StoreRecord* found = nullptr);
    // What Recover would do, or its refusal, without doing anything.
    Recovery PendingRecovery(StoreRecord* found = nullptr);

    // The undo store, as it stands after Recover.
    StoreFolder& Store() { return FStore; }
    const StoreFolder& Store() const { return FStore; }
    StoreFolder& Pending() { return FPending; }
    // How many entries the folder holds: no record of it may name more
    // files than the folder and its store hold.
    size_t FolderEntries();
    // Reads what stands under the store's name `name` anew, through the
    // folder held open where there is one.
    void Reread(StoreFolder& folder);
    // Refuses with ETargetRefused, before anything is made, a run or undo of
    // `entries` files replacing `targets` whose longest path the system
    // would not take, naming that path.
    void CheckPathsFit(size_t entries, const std::vector<Target>& targets) const;

private:
    TFolderLock FLock;
    TGate FGate;
    bool FMissing = false;
    std::optional<size_t> FEntries;
    StoreFolder FStore;
    StoreFolder FPending;
};

// Holds the folder FFolder for one run, undo or dry run, so that none of
// them takes another's pending folder for that of an interrupted run.
// Fails with EFolderBusy, before anything is read or written. A dry run
// locks `lookOnly` (see TFolderLock).
TFolderLock LockFolder(const std::string& FFolder, bool lookOnly = false);

// One run or undo over the folder. Dropped without Commit it rolls back:
// every file keeps or gets back its old content and the pending folder goes.
class TTransaction {
public:
    // How the commit's steps reach the disk: each flushed as it goes (a lone
    // run), or (Grouped) left to one flush of the whole file system between
    // the steps of many folders' commits, which the caller makes (see
    // TCommitGroup). Where files are flushed each on its own (Windows, FUSE
    // file systems), each is, and so are the steps.
    enum class Flushing { Own, Grouped };
    TTransaction(TWorkFolder& work, StoreRecord record, Flushing flushing = Flushing::Own);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    // Stages new content for `target` as entry `id`: `write` fills the
    // staged file, which takes the target's rights; `old` is the hash of
    // the content the file holds now. Returns the entry, for Add.
    // Thread-safe.
    StoreEntry Stage(const std::string& id, const Target& target, const TContentHash& old,
                     const std::function<void(TNewFile&)>& write);
    // Stages the file `kept` of the folder `from` as entry `id`'s new
    // content: a second name of it, or a copy where the file system has no
    // hard links.
    void StageKept(const std::string& id, const Target& target, const TFolder& from, const std::string& kept);
    // Adds a staged entry for `target`; the entries are replaced in the
    // order added.
    void Add(StoreEntry entry, Target target);
    // Puts every staged file in place. Fails with "Cannot create file "%s".
    // %s" for the file that could not be replaced, or with
    // EChangedMeanwhile for one that someone else changed since the plan
    // read it; the caller then calls RollBackAfterFailure. Returns a warning
    // where the work is done but its store could not be tidied (what is
    // left, and that the next run or undo tidies it), else "".
    std::string Commit();
    // The same, step by step: after each step, what it did must be on the
    // disk before the next begins, which with Flushing::Grouped is the
    // caller's flush of the file system. TidyUp returns Commit's warning.
    void WriteRecord();
    void ReplaceOriginals();
    void MarkComplete();
    std::string TidyUp();
    // True where the steps leave their flushing to the caller.
    bool LeavesFlushesToCaller() const { return !FOwnFlushes; }
    const TFolder& Root() const { return FWork.Gate().Root(); }
    // For a caller whose staging or Commit failed, from its catch block:
    // rolls back and returns, so that the caller rethrows its failure. When
    // the rollback fails too, fails instead with ERollBackUnfinished, whose
    // message says so and that the next run or undo in the folder
    // finishes it.
    void RollBackAfterFailure();

private:
    void CreatePendingFolder(const std::string& shownPath);

    TWorkFolder& FWork;
    StoreRecord FRecord;
    std::vector<Target> FTargets;
    std::mutex FLock;
    bool FCreated = false;
    bool FDone = false;  // committed, or rolled back
    bool FFlushEach;     // each staged file as it is closed, else all at once
    bool FOwnFlushes;    // the steps flush what they did, else the caller does
};

// Recovery of the folder FFolder on its own, for tests and the crash child.
Recovery RecoverFolder(const std::string& FFolder);
