// Runs a whole batch over a folder for tests and records how it ended: the
// failure's message or the boxes it showed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Dialogs.h"

class RecordingDialogs : public IMessageDialogs {
public:
    void ShowMessage(const std::string& text, DialogKind kind, DialogButton button) override;
    std::vector<std::string> texts;
};

struct RecordedRun {
    std::string failure;             // the failure's message; empty when the run ended without one
    std::vector<std::string> boxes;  // the texts of the boxes the run showed
};

// The message a call fails with, or "(no failure)".
std::string FailureOf(const std::function<void()>& action);
struct RunOutcome;
// The message an outcome's failure has, or "(no failure)".
std::string FailureOf(const RunOutcome& outcome);

// An undo of `folder`: true when it put back a run, false when there was
// nothing to undo; its failure is thrown.
bool UndoNow(const std::string& folder);

// RunBatch over `folder` (the program's path form) with fresh window members.
RecordedRun RecordRun(const std::string& folder, int32_t dx, int32_t dy, int depth = 32);

// Every file in the folder and its sub-folders, by path below it, with its
// bytes; a sub-folder is an entry of no bytes whose name ends in the
// separator, and a FIFO, socket or device an entry whose bytes say its
// kind. Two snapshots compare equal only when no file or folder was added,
// removed or changed.
using FolderFiles = std::map<std::string, std::vector<uint8_t>>;
FolderFiles SnapshotFiles(const std::string& folder);

// Lays out a folder as a snapshot shows it, replacing what was there.
void Restore(const std::string& folder, const FolderFiles& files);
// A snapshot without the one thing two equal runs write differently: the
// time in their records.
FolderFiles WithoutTimes(FolderFiles files);
// The names a snapshot holds, for messages.
std::string Names(const FolderFiles& files);

// Three small frames of their own sizes and depths, and a list file.
void MakeFrames(const std::string& folder);

// A run, undo or recovery of the folder in a process of its own (the crash
// test child), ended at step `crashAt` of the file layer when that is not
// 0. Returns its exit code: 0 done, 1 failed, 3 nothing to undo, or the
// file layer's crash code. With `log`, the child writes there every change
// it made to the disk (see DiskLog.h).
int Child(const std::string& mode, const std::string& folder, int workers = 1, bool keep = true, uint64_t crashAt = 0,
          const std::string& log = "");
