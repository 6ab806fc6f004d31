// The undo store's record parser on any bytes a folder may hold: it never
// throws or crashes, whatever it accepts names only plain files in the
// folder, and what it accepts formats (always at the newest version, XXH3
// fingerprints and the command's id) and parses back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "StoreRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    StoreRecord record;
    bool accepted = false;
    try {
        accepted = ParseRecord(text, record);
    } catch (...) {
        std::abort();
    }
    if (!accepted) return 0;
    if (!record.command.empty() && !IsCommandId(record.command)) std::abort();
    record.version = kRecordVersion;
    for (StoreEntry& entry : record.entries) {
        if (!IsPlainName(entry.name) || !IsEntryId(entry.id)) std::abort();
        // Written anew, a record of the first version keeps old content too.
        entry.oldKnown = true;
    }
    StoreRecord again;
    if (!ParseRecord(FormatRecord(record), again) || !(again == record)) std::abort();
    return 0;
}
