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
// anything is touched. It removes only the files its record names.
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

// Holds the folder FFolder for one run, undo or dry run, so that none of
// them takes another's pending folder for that of an interrupted run.
// Fails with EFolderBusy, before anything is read or written. A dry run
// locks `lookOnly` (see TFolderLock).
TFolderLock LockFolder(const std::string& FFolder, bool lookOnly = false);

// One run or undo over the folder FFolder (a folder text, ending in the
// separator). Dropped without Commit it rolls back: every file keeps or
// gets back its old content and the pending folder goes.
class TTransaction {
public:
    TTransaction(std::string folder, StoreRecord record);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    // Where entry `id`'s new content is to be staged. The first call makes
    // the pending folder; a failure there names `shownPath`. Thread-safe.
    std::string StagedPath(const std::string& id, const std::string& shownPath);
    // Stages new content for `path` (a file of the folder) as entry `id`:
    // `write` fills the staged file; `old` is the hash of the content the
    // file holds now. Returns the entry, for Add. Thread-safe.
    StoreEntry Stage(const std::string& id, const std::string& path, const TContentHash& old,
                     const std::function<void(TNewFile&)>& write);
    // Adds a staged entry; the entries are replaced in the order added.
    void Add(StoreEntry entry);
    // Puts every staged file in place. Fails with "Cannot create file "%s".
    // %s" for the file that could not be replaced; the caller then calls
    // RollBackAfterFailure.
    void Commit();
    // For a caller whose staging or Commit failed, from its catch block:
    // rolls back and returns, so that the caller rethrows its failure. When
    // the rollback fails too, fails instead with a message that says so and
    // that the next run or undo in the folder finishes it.
    void RollBackAfterFailure();

private:
    void CreatePendingFolder(const std::string& shownPath);

    std::string FFolder;
    std::string FPending;
    StoreRecord FRecord;
    std::mutex FLock;
    bool FCreated = false;
    bool FDone = false;  // committed, or rolled back
    bool FFlushEach;     // each staged file as it is closed, else all at once
};

enum class Recovery { Nothing, RolledBack, Finished };

// What the next run or undo does first in a folder: a run or undo that did
// not complete is rolled back; one that completed but was not yet tidied
// (its pending folder not yet the store) is tidied. Fails with
// EStoreRefused, changing nothing, where the store's names hold something
// that is not the program's, or a rollback would destroy content.
Recovery RecoverFolder(const std::string& FFolder);
// What RecoverFolder would do, or its refusal, without doing anything.
Recovery PendingRecovery(const std::string& FFolder);

enum class UndoOutcome { Undone, NothingToUndo };

// Puts back what the folder's last completed run replaced, byte for byte,
// and removes the store. Refuses with EUndoRefused, changing nothing, when
// a file no longer holds what the run wrote or the store's copy of its old
// content is damaged. `rolledBack` tells whether an interrupted run was
// rolled back first.
UndoOutcome UndoLastRun(const std::string& FFolder, bool& rolledBack);
