// The log of the changes one run, undo or recovery made to the disk, as the
// file layer's disk recorder tells them: written by the crash child, read
// by the power-cut test. Paths are relative to the run's folder ("" is the
// folder itself) and use the system's separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileIo.h"

struct LoggedChange {
    DiskChange change = DiskChange::CreateFile;
    std::string path, to;
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
    bool durable = false;
};

// The change with its paths made relative to `folder` (the folder text,
// ending in the separator). A path outside it keeps its whole text after
// kOutsideMark, which the model refuses.
LoggedChange LoggedChangeIn(const std::string& folder, const DiskEvent& event);
inline const std::string kOutsideMark = "<outside the folder>";

// Binary-safe: every field with its length.
std::string FormatDiskLog(const std::vector<LoggedChange>& log);
// Throws std::runtime_error for a log cut short or not of this form.
std::vector<LoggedChange> ParseDiskLog(const std::string& text);

// "rename a to b", for messages.
std::string DescribeChange(const LoggedChange& change);
