// What the disk may hold after a power cut in the middle of a run, undo or
// recovery, given the folder before it and the log of the changes it made
// (DiskLog.h). The power-cut test lays out each such state and checks that
// recovery makes the folder the old one or the whole new one.
//
// The model, for a cut after the n-th logged change:
//
// (a) Names. Creating, renaming, linking and removing files and making and
//     removing folders are journaled in the order they were made, so the
//     disk holds the first p of the n name changes, for any p from the last
//     flush of a folder on (an fsync of a folder, a syncfs of the file
//     system, or on Windows a move made with MOVEFILE_WRITE_THROUGH or the
//     flush of a file created with FILE_FLAG_WRITE_THROUGH, whose creation
//     NTFS then has on the disk with its journal up to it) up to all n. A flush of a file's data
//     makes no name durable: ext4's fsync of a file would commit the
//     journal and with it every name before, XFS's would force the log as
//     far as the file's own changes, and neither is counted on here.
// (b) Data. A file's data is on the disk only as far as its last flush
//     (an fdatasync of it, or a syncfs, which flushes every file).
//     What was written to it after may be kept, lost (the file holds what
//     was last flushed, empty if nothing was), or the file may have its
//     new size and zeros where the writes went: ext4 with data=writeback
//     and XFS journal the size before the data blocks, and read back those
//     blocks as zeros (or stale blocks, which the program could tell from
//     its content no better than zeros). Each file fares on its own: all
//     kept, all lost, all zeroed, and seeded random mixes in which each
//     file keeps its writes up to a random one and each kept write may be
//     zeros instead.
// (c) Nothing else: a rename over a file does not put the new file's data
//     on the disk first (ext4's auto_da_alloc would, XFS and NTFS promise
//     nothing), and data reaches the disk in no order with the names.
//
// So every state that ext4 (data=writeback, or data=ordered, which only
// keeps more data), XFS or NTFS may leave is among the states here, and
// some more: the model is no kinder than any of them. The Windows folder
// lock file (deleted when closed) is no change the file layer makes, and
// is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BatchHarness.h"
#include "DiskLog.h"

struct PowerCutState {
    size_t cut = 0;     // after this many logged changes
    size_t names = 0;   // of their name changes, this many are on the disk
    std::string data;   // what became of the unflushed writes, in words
    FolderFiles files;  // what the folder then holds
};

class PowerCutModel {
public:
    // Throws std::runtime_error when the log does not fit the folder (a
    // name changed that is not there, a path outside the folder).
    PowerCutModel(const FolderFiles& before, std::vector<LoggedChange> log);

    size_t Changes() const { return FLog.size(); }
    const LoggedChange& Change(size_t i) const { return FLog[i]; }
    // The name changes among the first `cut` changes, and how many of them
    // are surely on the disk.
    size_t NamesUpTo(size_t cut) const;
    size_t DurableNamesUpTo(size_t cut) const;
    // Every state the disk may hold after the first `cut` changes: per
    // number of name changes on the disk, all writes kept, lost and zeroed,
    // and `mixes` random mixes (seeded by `seed`, the cut and the names).
    std::vector<PowerCutState> StatesAfter(size_t cut, int mixes, uint64_t seed) const;

private:
    struct Write {
        size_t at;  // index in the log
        uint64_t offset;
        const std::vector<uint8_t>* bytes;
    };
    struct File {
        std::vector<uint8_t> start;  // the content before the log
        std::vector<Write> writes;
        std::vector<size_t> flushes;  // indices in the log
    };
    // Name -> file index, or kFolder.
    using Names = std::map<std::string, int>;
    static constexpr int kFolder = -1;

    void ApplyName(Names& names, size_t i) const;

    std::vector<LoggedChange> FLog;
    Names FStart;
    std::vector<File> FFiles;
    std::vector<int> FFileOf;           // per change: the file it creates or writes or flushes, else kFolder
    std::vector<size_t> FNameChanges;   // indices of the name changes in the log
    std::vector<size_t> FDurableAfter;  // per change i: name changes surely on the disk after change i
};
