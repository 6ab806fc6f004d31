// The folder's undo store, and the transaction that every run and every
// undo is: staged files first, a record on the disk, then each file
// replaced in one step while its old content is kept, then a completion
// mark. A run or undo that did not reach its mark is rolled back by the
// next one in that folder, so it never happened.
//
// In the folder: ".olvastra-pending" while a run or undo is in progress,
// ".olvastra" (the undo store) for the last completed run, and on Windows
// ".olvastra-lock" while one holds the folder (see LockFolder). The first
// two each hold "record", "complete" once done, and per replaced file
// ID.new (content staged to go in) and ID.old (what the file held before).
// Nothing in them ends in ".bmp" or is named "liste.txt".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Exceptions.h"
#include "FileIo.h"

// A file that a run or undo replaces: its name in the folder, and the size
// and hash of the content it puts there.
struct StoreEntry {
    std::string id;
    std::string name;
    uint64_t size = 0;
    uint64_t hash = 0;
};

struct StoreRecord {
    std::string kind = "run";  // "run" or "undo"
    std::string when;          // local time, "YYYY-MM-DD HH:MM:SS"
    int32_t dx = 0;
    int32_t dy = 0;
    int depth = 0;
    bool keep = true;  // a run: whether its replaced files stay as the undo store
    std::vector<StoreEntry> entries;
};

// The record as text, and back; false for text that is not a whole record
// (one cut short by a crash while it was written).
std::string FormatRecord(const StoreRecord& record);
bool ParseRecord(std::string_view text, StoreRecord& record);

// The local time now, as a record gives it.
std::string RecordTime();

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

// Holds the folder FFolder for one run, undo or dry run, so that none of
// them takes another's pending folder for that of an interrupted run.
// Fails with EFolderBusy, before anything is read or written. A dry run
// locks `lookOnly` (see TFolderLock).
TFolderLock LockFolder(const std::string& FFolder, bool lookOnly = false);

// One run or undo over the folder FFolder (a folder text, ending in the separator).
// Dropped without Commit, or when Commit fails, it rolls back: every file
// keeps or gets back its old content and the pending folder goes.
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
    // `write` fills the staged file. Returns the entry, for Add. Thread-safe.
    StoreEntry Stage(const std::string& id, const std::string& path, const std::function<void(TNewFile&)>& write);
    // Adds a staged entry; the entries are replaced in the order added.
    void Add(StoreEntry entry);
    // Puts every staged file in place. Fails with "Cannot create file "%s".
    // %s" for the file that could not be replaced, after rolling back.
    void Commit();

private:
    void CreatePendingFolder(const std::string& shownPath);

    std::string FFolder;
    std::string FPending;
    StoreRecord FRecord;
    std::mutex FLock;
    bool FCreated = false;
    bool FCommitted = false;
};

enum class Recovery { Nothing, RolledBack, Finished };

// What the next run or undo does first in a folder: a run or undo that did
// not complete is rolled back; one that completed but was not yet tidied
// (its pending folder not yet the store) is tidied.
Recovery RecoverFolder(const std::string& FFolder);
// What RecoverFolder would do, without doing it.
Recovery PendingRecovery(const std::string& FFolder);

enum class UndoOutcome { Undone, NothingToUndo };

// Puts back what the folder's last completed run replaced, byte for byte,
// and removes the store. Refuses with EUndoRefused, changing nothing, when
// a file no longer holds what the run wrote. `rolledBack` tells whether an
// interrupted run was rolled back first.
UndoOutcome UndoLastRun(const std::string& FFolder, bool& rolledBack);
