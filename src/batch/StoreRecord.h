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

// A file that a run or undo replaces: its name in the folder, and the size
// and hash of the content it held before and of the content it gets.
struct StoreEntry {
    std::string id;
    std::string name;
    uint64_t size = 0;  // the new content
    uint64_t hash = 0;
    // The old content. Records of version 1 did not keep it.
    bool oldKnown = false;
    uint64_t oldSize = 0;
    uint64_t oldHash = 0;
    bool operator==(const StoreEntry&) const = default;
};

struct StoreRecord {
    std::string kind = "run";  // "run" or "undo"
    std::string when;          // local time, "YYYY-MM-DD HH:MM:SS"
    int32_t dx = 0;
    int32_t dy = 0;
    int depth = 0;
    bool keep = true;  // a run: whether its replaced files stay as the undo store
    std::vector<StoreEntry> entries;
    bool operator==(const StoreRecord&) const = default;
};

// The record as text, and back. ParseRecord is false for text that is not
// a whole record of version 1 or 2 (one cut short by a crash while it was
// written, or one that is not ours), and never throws.
std::string FormatRecord(const StoreRecord& record);
bool ParseRecord(std::string_view text, StoreRecord& record);

// An entry id the program gives out: "list" or "f" and six or more digits.
bool IsEntryId(std::string_view id);
// A name the program may act on in the folder: a plain name directly in
// it, not one of the store's own names.
bool IsPlainName(std::string_view name);

// The local time now, as a record gives it.
std::string RecordTime();
