#include "UndoStore.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <optional>

#include "AnsiText.h"
#include "ContentHash.h"
#include "FileIo.h"

namespace {

const char* const kStoreName = ".olvastra";
const char* const kPendingName = ".olvastra-pending";
const char* const kRecordName = "record";
const char* const kCompleteName = "complete";
const char* const kRecordHeader = "olvastra store 1";

std::string Inside(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

std::string UndoStorePath(const std::string& FFolder) {
    return FFolder + kStoreName;
}

std::string PendingPath(const std::string& FFolder) {
    return FFolder + kPendingName;
}

void Check(int code, const std::string& shownPath) {
    if (code != 0) ThrowCreateError(shownPath, code);
}

// A name may hold any byte but the line breaks and "%" of the record's own
// form, which are written as %0A, %0D and %25.
std::string EscapeName(const std::string& name) {
    std::string escaped;
    for (char c : name) {
        if (c == '%' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string UnescapeName(std::string_view text) {
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            name += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            name += text[i];
        }
    }
    return name;
}

// The files the entries replace, links followed as the run followed them.
std::vector<std::string> Targets(const std::string& FFolder, const std::vector<StoreEntry>& entries) {
    std::vector<std::string> paths;
    for (const StoreEntry& entry : entries) paths.push_back(FFolder + entry.name);
    return ReplacedFilePaths(paths);
}

// Removes a store folder and the files in it. The completion mark goes
// last: a folder ended halfway through its removal must not pass for a run
// that did not complete, whose rollback would find kept content missing.
void RemoveStoreFolder(const std::string& folder) {
    for (const std::string& name : FolderEntries(folder)) {
        if (name != kRecordName && name != kCompleteName) Check(RemoveFile(Inside(folder, name)), folder);
    }
    Check(RemoveFile(Inside(folder, kRecordName)), folder);
    Check(RemoveFile(Inside(folder, kCompleteName)), folder);
    Check(RemoveEmptyFolder(folder), folder);
}

// The record of a store folder, when it holds a whole one.
std::optional<StoreRecord> ReadRecord(const std::string& folder, bool& complete) {
    const std::string path = Inside(folder, kRecordName);
    complete = false;
    if (!FileExists(path)) return std::nullopt;
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    StoreRecord record;
    if (!ParseRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), record))
        return std::nullopt;
    complete = FileExists(Inside(folder, kCompleteName));
    return record;
}

// Every file that holds new content gets its old content back, last first.
// Old content kept under ID.old is what the file held before the step;
// where the step had only kept it and not yet replaced the file, both are
// one file and the rename changes nothing.
void RollBack(const std::string& FFolder, const std::string& pending, const std::vector<StoreEntry>& entries) {
    const std::vector<std::string> targets = Targets(FFolder, entries);
    for (size_t i = entries.size(); i-- > 0;) {
        const std::string old = Inside(pending, entries[i].id + ".old");
        if (FileExists(old)) Check(RenameReplacing(old, targets[i]), FFolder + entries[i].name);
    }
    RemoveStoreFolder(pending);
}

// A completed run or undo: its pending folder becomes the store (a run
// that keeps one) or goes, and the store of the run before goes.
void Tidy(const std::string& FFolder, const std::string& pending, const StoreRecord& record) {
    const std::string store = UndoStorePath(FFolder);
    if (FolderExists(store)) RemoveStoreFolder(store);
    if (record.kind == "run" && record.keep) {
        Check(RenameFolder(pending, store), store);
    } else {
        RemoveStoreFolder(pending);
    }
}

uint64_t ContentHashOf(const std::string& path, uint64_t& size) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    TContentHash hash;
    hash.Add(bytes);
    size = hash.Size();
    return hash.Value();
}

}  // namespace

std::string FormatRecord(const StoreRecord& record) {
    std::string text = std::string(kRecordHeader) + "\n";
    text += "kind " + record.kind + "\n";
    text += "when " + record.when + "\n";
    text += "dx " + IntToStr(record.dx) + "\n";
    text += "dy " + IntToStr(record.dy) + "\n";
    text += "depth " + IntToStr(record.depth) + "\n";
    text += std::string("keep ") + (record.keep ? "yes" : "no") + "\n";
    for (const StoreEntry& entry : record.entries) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " %" PRIu64 " %016" PRIx64 " ", entry.size, entry.hash);
        text += "file " + entry.id + numbers + EscapeName(entry.name) + "\n";
    }
    return text + "end\n";
}

bool ParseRecord(std::string_view text, StoreRecord& record) {
    record = StoreRecord();
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return false;  // cut short
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front() != kRecordHeader || lines.back() != "end") return false;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        const std::string key(line.substr(0, space));
        const std::string value(line.substr(space + 1));
        if (key == "kind") {
            record.kind = value;
        } else if (key == "when") {
            record.when = value;
        } else if (key == "dx" || key == "dy" || key == "depth") {
            const auto number = TryStrToInt(value);
            if (!number) return false;
            (key == "dx" ? record.dx : key == "dy" ? record.dy : record.depth) = *number;
        } else if (key == "keep") {
            record.keep = value == "yes";
        } else if (key == "file") {
            StoreEntry entry;
            unsigned long long size = 0, hash = 0;
            char id[32];
            int used = 0;
            if (std::sscanf(value.c_str(), "%31s %llu %llx %n", id, &size, &hash, &used) != 3 || used == 0)
                return false;
            entry.id = id;
            entry.size = size;
            entry.hash = hash;
            entry.name = UnescapeName(std::string_view(value).substr(static_cast<size_t>(used)));
            record.entries.push_back(std::move(entry));
        }
    }
    return record.kind == "run" || record.kind == "undo";
}

std::string RecordTime() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

TTransaction::TTransaction(std::string folder, StoreRecord record)
    : FFolder(std::move(folder)), FPending(PendingPath(FFolder)), FRecord(std::move(record)) {}

TTransaction::~TTransaction() {
    if (FCommitted || !FCreated) return;
    try {
        RollBack(FFolder, FPending, FRecord.entries);
    } catch (...) {
        // Left for the next run or undo in the folder, which rolls back first.
    }
}

void TTransaction::CreatePendingFolder(const std::string& shownPath) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FCreated) return;
    Check(CreateFolder(FPending, /*hidden=*/true), shownPath);
    FCreated = true;
}

std::string TTransaction::StagedPath(const std::string& id, const std::string& shownPath) {
    CreatePendingFolder(shownPath);
    return Inside(FPending, id + ".new");
}

StoreEntry TTransaction::Stage(const std::string& id, const std::string& path,
                               const std::function<void(TNewFile&)>& write) {
    TNewFile file(StagedPath(id, path), path, path);
    write(file);
    file.Close(/*flush=*/false);
    return StoreEntry{id, path.substr(FFolder.size()), file.Size(), file.Hash()};
}

void TTransaction::Add(StoreEntry entry) {
    std::lock_guard<std::mutex> guard(FLock);
    FRecord.entries.push_back(std::move(entry));
}

void TTransaction::Commit() {
    CreatePendingFolder(FPending);
    // The record reaches the disk before the first file is replaced: after
    // a power cut it names every file to give back. The staged content is
    // not waited for; the replaced content it would give back is old, and
    // long on the disk.
    {
        const std::string path = Inside(FPending, kRecordName);
        const std::string text = FormatRecord(FRecord);
        TNewFile record(path, "", path);
        record.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        record.Close(/*flush=*/true);
    }
    Check(FlushFolder(FPending), FPending);
    Check(FlushFolder(FFolder), FPending);

    const std::vector<std::string> targets = Targets(FFolder, FRecord.entries);
    for (size_t i = 0; i < FRecord.entries.size(); ++i) {
        const StoreEntry& entry = FRecord.entries[i];
        Check(ReplaceKeeping(targets[i], Inside(FPending, entry.id + ".new"), Inside(FPending, entry.id + ".old")),
              FFolder + entry.name);
    }

    // The mark: from here on the next run or undo keeps this one. Nothing
    // from here on waits for the disk. A journaling file system puts the
    // mark there after the renames before it, so a power cut before the
    // mark is on the disk rolls the whole run back; and a rename over a
    // file makes ext4 write the new content first.
    {
        const std::string path = Inside(FPending, kCompleteName);
        TNewFile mark(path, "", path);
        mark.Close(/*flush=*/false);
    }
    FCommitted = true;
    try {
        Tidy(FFolder, FPending, FRecord);
    } catch (const Exception&) {
        // Done all the same; the next run or undo in the folder tidies.
    }
}

TFolderLock LockFolder(const std::string& FFolder, bool lookOnly) {
    TFolderLock lock(FFolder, lookOnly);
    if (lock.Busy()) throw EFolderBusy("Another run or undo is working in \"" + FFolder + "\"; nothing was changed");
    return lock;
}

Recovery PendingRecovery(const std::string& FFolder) {
    const std::string pending = PendingPath(FFolder);
    if (!FolderExists(pending)) return Recovery::Nothing;
    bool complete = false;
    return ReadRecord(pending, complete) && complete ? Recovery::Finished : Recovery::RolledBack;
}

Recovery RecoverFolder(const std::string& FFolder) {
    const std::string pending = PendingPath(FFolder);
    if (!FolderExists(pending)) return Recovery::Nothing;
    bool complete = false;
    const std::optional<StoreRecord> record = ReadRecord(pending, complete);
    if (record && complete) {
        Tidy(FFolder, pending, *record);
        return Recovery::Finished;
    }
    // Without a whole record nothing was replaced yet.
    RollBack(FFolder, pending, record ? record->entries : std::vector<StoreEntry>{});
    return Recovery::RolledBack;
}

UndoOutcome UndoLastRun(const std::string& FFolder, bool& rolledBack) {
    const TFolderLock lock = LockFolder(FFolder);
    rolledBack = RecoverFolder(FFolder) == Recovery::RolledBack;
    const std::string store = UndoStorePath(FFolder);
    bool complete = false;
    const std::optional<StoreRecord> record = FolderExists(store) ? ReadRecord(store, complete) : std::nullopt;
    if (!record || !complete || record->kind != "run" || !record->keep) return UndoOutcome::NothingToUndo;

    // Every file must still hold what the run wrote, and its old content
    // must still be in the store; otherwise nothing is touched.
    const std::vector<std::string> targets = Targets(FFolder, record->entries);
    std::vector<StoreEntry> entries;
    for (size_t i = 0; i < record->entries.size(); ++i) {
        const StoreEntry& entry = record->entries[i];
        const std::string shown = FFolder + entry.name;
        uint64_t size = 0;
        if (!FileExists(targets[i]) || ContentHashOf(targets[i], size) != entry.hash || size != entry.size)
            throw EUndoRefused("Cannot undo: \"" + shown + "\" was changed or removed since the last run");
        const std::string old = Inside(store, entry.id + ".old");
        if (!FileExists(old))
            throw EUndoRefused("Cannot undo: the undo store no longer holds the old content of \"" + shown + "\"");
        CheckFileWritable(shown);
        StoreEntry back = entry;
        back.hash = ContentHashOf(old, back.size);
        entries.push_back(back);
    }

    // The old content goes back through a transaction of its own, as a
    // second name of each kept file: the store stays whole until the undo
    // is complete.
    TTransaction transaction(FFolder,
                             StoreRecord{"undo", RecordTime(), record->dx, record->dy, record->depth, false, {}});
    for (const StoreEntry& entry : entries) {
        const std::string staged = transaction.StagedPath(entry.id, FFolder + entry.name);
        Check(KeepCopy(Inside(store, entry.id + ".old"), staged), FFolder + entry.name);
        transaction.Add(entry);
    }
    transaction.Commit();
    return UndoOutcome::Undone;
}
