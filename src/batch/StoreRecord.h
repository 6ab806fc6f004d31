// The record of a run or undo in the folder's pending folder and undo store:
// which files it replaces, and the size and hash of their old and new
// content. The record is read back from a folder that anyone may have
// written, so the parser trusts nothing: it never throws, and it accepts
// only a whole record whose every name is a plain name in the folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ContentHash.h"

// A file that a run or undo replaces: its name in the folder, and the size
// and hash of the content it held before and of the content it gets.
// Hashes are XXH3-128 from version 3 on; versions 1 and 2 kept a 64-bit
// hash of their own (TLegacyContentHash), in `low`.
struct StoreEntry {
    std::string id;
    std::string name;
    uint64_t size = 0;  // the new content
    ContentFingerprint hash;
    // The old content. Records of version 1 did not keep it.
    bool oldKnown = false;
    uint64_t oldSize = 0;
    ContentFingerprint oldHash;
    bool operator==(const StoreEntry&) const = default;
};

inline constexpr int kRecordVersion = 3;

struct StoreRecord {
    int version = kRecordVersion;  // as read; a record is always written at kRecordVersion
    std::string kind = "run";      // "run" or "undo"
    std::string when;              // local time, "YYYY-MM-DD HH:MM:SS"
    // The command that wrote it, when one command worked in many folders;
    // empty otherwise. Version 3 on.
    std::string command;
    int32_t dx = 0;
    int32_t dy = 0;
    int depth = 0;
    bool keep = true;  // a run: whether its replaced files stay as the undo store
    std::vector<StoreEntry> entries;
    bool operator==(const StoreRecord&) const = default;
};

// The record as text, and back. ParseRecord is false for text that is not
// a whole record of version 1, 2 or 3 (one cut short by a crash while it was
// written, or one that is not ours), and never throws.
std::string FormatRecord(const StoreRecord& record);
bool ParseRecord(std::string_view text, StoreRecord& record);

// A command's id as a record keeps it: letters, digits, "-", "_", ":" and
// ".", at most 64 of them.
bool IsCommandId(std::string_view id);

// An entry id the program gives out: "list" or "f" and six or more digits.
bool IsEntryId(std::string_view id);
// A name the program may act on in the folder: a plain name directly in
// it, not one of the store's own names.
bool IsPlainName(std::string_view name);

// The local time now, as a record gives it.
std::string RecordTime();
