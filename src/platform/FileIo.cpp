// The file layer's rules, written once for every system over the system's
// small steps (SystemFiles.h): the read loops, new files, the store's steps
// with their crash seam and disk recorder, the copy that stands in for a
// hard link, and the replacement that keeps the old content.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "AnsiText.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "FileIoShared.h"
#include "PathDelim.h"
#include "SystemFiles.h"

namespace {

WriteLimitHook gWriteLimitHook;
std::atomic<uint64_t> gCrashPoint{0};
std::atomic<uint64_t> gSteps{0};
std::mutex gStepHookLock;
StepHook gStepHook;
std::mutex gRecorderLock;
DiskRecorder gDiskRecorder;

}  // namespace

// Test seams.

void SetWriteLimitHookForTesting(WriteLimitHook hook) {
    gWriteLimitHook = std::move(hook);
}

size_t BytesTheDiskTakes(size_t requested) {
    return gWriteLimitHook ? std::min(requested, gWriteLimitHook(requested)) : requested;
}

void SetCrashPointForTesting(uint64_t k) {
    gSteps = 0;
    gCrashPoint = k;
}

void SetStepHookForTesting(StepHook hook) {
    const std::lock_guard<std::mutex> guard(gStepHookLock);
    gSteps = 0;
    gStepHook = std::move(hook);
}

void CountStep(const std::string& path) {
    const uint64_t k = gCrashPoint.load();
    if (k != 0) {
        if (++gSteps == k) std::_Exit(kCrashExitCode);
        return;
    }
    const std::lock_guard<std::mutex> guard(gStepHookLock);
    if (gStepHook) gStepHook(++gSteps, path);
}

void SetDiskRecorderForTesting(DiskRecorder recorder) {
    const std::lock_guard<std::mutex> guard(gRecorderLock);
    gDiskRecorder = std::move(recorder);
}

void RecordDiskChange(const DiskEvent& event) {
    const std::lock_guard<std::mutex> guard(gRecorderLock);
    if (gDiskRecorder) gDiskRecorder(event);
}

// Failures.

void ThrowOpenError(const std::string& path, int code) {
    if (code == SysNotRegularFile()) throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
    throw EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(code));
}

void ThrowNotRegularFile(const std::string& path) {
    ThrowOpenError(path, SysNotRegularFile());
}

int CheckFolderTakesFilesIn(const TFolder& folder, const std::string& relative) {
    return SysCheckFolderTakesFiles(folder, relative);
}

void ThrowCreateError(const std::string& path, int code) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(code));
}

std::string TrimErrorText(std::string text, ErrorTextEnd end) {
    const bool dropPeriods = end == ErrorTextEnd::WithoutPeriods;
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || (dropPeriods && text.back() == '.')))
        text.pop_back();
    return text;
}

// Folders.

TFolder::~TFolder() {
    Close();
}

TFolder::TFolder(TFolder&& other) noexcept : FHandle(std::exchange(other.FHandle, kNone)), FPath(other.FPath) {}

TFolder& TFolder::operator=(TFolder&& other) noexcept {
    if (this != &other) {
        Close();
        FHandle = std::exchange(other.FHandle, kNone);
        FPath = other.FPath;
    }
    return *this;
}

void TFolder::Take(intptr_t handle, std::string path) {
    Close();
    FHandle = handle;
    FPath = std::move(path);
}

void TFolder::Close() {
    if (Valid()) TSystemFile closed(std::exchange(FHandle, kNone));
}

std::string TFolder::PathOf(const std::string& relative) const {
    if (!FPath.empty() && FPath.back() == kPathDelim) return FPath + relative;
    return FPath + kPathDelim + relative;
}

int OpenFolder(const std::string& path, TFolder& folder) {
    return SysOpenFolder(path, folder);
}

int OpenChildFolder(const TFolder& parent, const std::string& name, TFolder& child) {
    return SysOpenChildFolder(parent, name, child);
}

int MakeChildFolder(const TFolder& parent, const std::string& name, bool hidden, TFolder& child) {
    const std::string path = parent.PathOf(name);
    CountStep(path);
    if (const int code = SysMakeFolder(parent, name, hidden)) return code;
    RecordDiskChange({.change = DiskChange::MakeFolder, .path = path});
    if (const int code = SysOpenChildFolder(parent, name, child)) return code;
    SysShareLikeParent(parent, child);
    return 0;
}

std::optional<std::vector<FolderEntry>> ListFolder(const TFolder& folder, int* error) {
    std::vector<FolderEntry> entries;
    const int code = SysListFolder(folder, entries);
    if (error) *error = code;
    if (code != 0) return std::nullopt;
    return entries;
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& path) {
    std::vector<FolderEntry> entries;
    if (SysListFolder(path, entries) != 0) return std::nullopt;
    return entries;
}

EntryType EntryTypeIn(const TFolder& folder, const std::string& name) {
    EntryType type = EntryType::Missing;
    return SysEntryType(folder, name, type) == 0 ? type : EntryType::Missing;
}

std::optional<FileStamp> StampIn(const TFolder& folder, const std::string& relative) {
    FileStamp stamp;
    if (SysStamp(folder, relative, stamp) != 0) return std::nullopt;
    return stamp;
}

std::optional<FileStamp> StampOf(const TFolder& folder) {
    FileStamp stamp;
    if (SysFolderStamp(folder, stamp) != 0) return std::nullopt;
    return stamp;
}

int WhereLeadsIn(const TFolder& folder, const std::string& name, std::string& resolved, FileStamp& stamp) {
    return SysWhereLeads(folder, name, resolved, stamp);
}

std::optional<std::string> PathBelow(const std::string& path, const std::string& folder) {
    const std::string inside = !folder.empty() && folder.back() == kPathDelim ? folder : folder + kPathDelim;
    return SysPathBelow(path, inside);
}

bool SameName(const std::string& a, const std::string& b) {
    return SysSameName(a, b);
}

int CrossDeviceError() {
    return SysCrossDevice();
}

bool IsMissingError(int code) {
    return SysIsMissing(code);
}

bool IsNoPlainFolderError(int code) {
    return SysIsLink(code);
}

int ResolvedFolderPath(const TFolder& folder, std::string& path) {
    return SysResolvedFolderPath(folder, path);
}

namespace {

std::atomic<size_t> gLongestPath{0};

}  // namespace

size_t LongestPath() {
    const size_t forTesting = gLongestPath.load();
    return forTesting ? forTesting : SysLongestPath();
}

size_t PathLength(const std::string& path) {
    return SysPathLength(path);
}

void SetLongestPathForTesting(size_t length) {
    gLongestPath = length;
}

int64_t FileClockNow() {
    return SysFileClockNow();
}

int64_t StampMarginOf(const TFolder& folder) {
    return SysStampMargin(folder);
}

bool StampTooCloseToTell(const FileStamp& stamp, int64_t since, int64_t margin) {
    return std::max(stamp.modified, stamp.changed) >= since - margin;
}

bool FolderExists(const std::string& path) {
    FileStamp stamp;
    return SysStampOfPath(path, stamp) == 0 && stamp.folder;
}

std::optional<FolderIdentity> FolderIdentityOf(const std::string& folder) {
    TFolder opened;
    FileStamp stamp;
    if (OpenFolder(folder, opened) != 0 || SysFolderStamp(opened, stamp) != 0 || !stamp.folder) return std::nullopt;
    return FolderIdentity{stamp.volume, stamp.file};
}

// The store's steps: each counted for the crash seam before it is taken,
// and told to the disk recorder once it took place.

int RemoveFileIn(const TFolder& folder, const std::string& name) {
    const std::string path = folder.PathOf(name);
    CountStep(path);
    const int code = SysRemoveFile(folder, name);
    if (code == 0) RecordDiskChange({.change = DiskChange::RemoveFile, .path = path});
    return SysIsMissing(code) ? 0 : code;
}

int RemoveChildFolder(const TFolder& parent, const std::string& name, TFolder& child) {
    const std::string path = parent.PathOf(name);
    CountStep(path);
    const int code = SysRemoveChildFolder(parent, name, child);
    if (code == 0) RecordDiskChange({.change = DiskChange::RemoveFolder, .path = path});
    return SysIsMissing(code) ? 0 : code;
}

int RenameChildFolder(const TFolder& parent, const std::string& from, TFolder& child, const std::string& to) {
    const std::string path = parent.PathOf(from);
    CountStep(path);
    const int code = SysRenameChildFolder(parent, from, child, to);
    if (code == 0) RecordDiskChange({.change = DiskChange::Rename, .path = path, .to = parent.PathOf(to)});
    return code;
}

int RenameIn(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toRelative) {
    const std::string path = from.PathOf(fromRelative);
    CountStep(path);
    bool durable = false;
    const int code = SysRename(from, fromRelative, to, toRelative, durable);
    if (code == 0)
        RecordDiskChange({.change = DiskChange::Rename, .path = path, .to = to.PathOf(toRelative), .durable = durable});
    return code;
}

namespace {

int LinkIn(const TFolder& from, const std::string& existing, const TFolder& to, const std::string& link) {
    const std::string path = from.PathOf(existing);
    CountStep(path);
    const int code = SysLink(from, existing, to, link);
    if (code == 0) RecordDiskChange({.change = DiskChange::Link, .path = path, .to = to.PathOf(link)});
    return code;
}

// A new file `copy` with the bytes (and rights) of `existing`, on the disk
// before it counts as made. A copy cut short is removed again.
int CopyFlushed(const TFolder& from, const std::string& existing, const TFolder& to, const std::string& copy) {
    TSystemFile source;
    uint64_t size = 0;
    if (const int code = SysOpenForReadingIn(from, existing, source, size)) return code;
    FileStamp stamp;
    if (const int code = SysStamp(from, existing, stamp)) return code;
    const std::string path = to.PathOf(copy);
    CountStep(path);
    TSystemFile target;
    if (const int code = SysCreateFile(to, copy, RightsOf(stamp), false, target)) return code;
    RecordDiskChange({.change = DiskChange::CreateFile, .path = path});
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t written = 0;
    int code = 0;
    for (;;) {
        size_t got = 0;
        if ((code = SysRead(source, buffer, got)) != 0 || got == 0) break;
        CountStep(path);
        const size_t accepted = BytesTheDiskTakes(got);
        if ((code = SysWrite(target, std::span(buffer.data(), accepted))) != 0) break;
        if (accepted < got) {
            code = SysDiskFull();
            break;
        }
        RecordDiskChange(
            {.change = DiskChange::Write, .path = path, .offset = written, .bytes = std::span(buffer.data(), got)});
        written += got;
    }
    if (code == 0 && (code = SysFlushFile(target)) == 0)
        RecordDiskChange({.change = DiskChange::FlushFile, .path = path});
    if (const int closed = target.Close(); code == 0) code = closed;
    if (code != 0) RemoveFileIn(to, copy);
    return code;
}

}  // namespace

int KeepCopy(const TFolder& from, const std::string& existing, const TFolder& to, const std::string& copy) {
    const int code = LinkIn(from, existing, to, copy);
    return code != 0 && SysNoHardLinks(code, from) ? CopyFlushed(from, existing, to, copy) : code;
}

int ReplaceKeeping(const TFolder& root, const std::string& target, const TFolder& pending, const std::string& incoming,
                   const std::string& keepAs) {
    if (const int code = LinkIn(root, target, pending, keepAs)) {
        if (!SysNoHardLinks(code, root)) return code;
        // Without hard links the old content moves aside first; until the
        // second rename the target is missing, and a rollback puts keepAs back.
        if (const int moved = RenameIn(root, target, pending, keepAs)) return moved;
    }
    return RenameIn(pending, incoming, root, target);
}

int FlushFolder(const TFolder& folder) {
    const int code = SysFlushFolder(folder);
    // Where the system writes names through, nothing reached the disk here.
    if (code == 0 && SysFlushesFolders()) RecordDiskChange({.change = DiskChange::FlushFolder, .path = folder.Path()});
    return code;
}

bool FlushEachFileIn(const TFolder& folder) {
    return SysFlushEachFileIn(folder);
}

int FlushFileSystemOf(const TFolder& folder) {
    const int code = SysFlushFileSystemOf(folder);
    if (code == 0) RecordDiskChange({.change = DiskChange::FlushAll, .path = folder.Path()});
    return code;
}

int CheckRemovableIn(const TFolder& folder) {
    return SysCheckRemovableIn(folder);
}

// Reading.

namespace {

void OpenOrThrow(int code, const std::string& shownPath) {
    if (code != 0) ThrowOpenError(shownPath, code);
}

uint64_t ReadStart(const TSystemFile& file, uint64_t size, size_t count, std::vector<uint8_t>& bytes) {
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(count, size)));
    size_t done = 0;
    while (done < bytes.size()) {
        size_t got = 0;
        if (SysRead(file, std::span(bytes.data() + done, bytes.size() - done), got) != 0) throw EReadError();
        if (got == 0) break;  // the file shrank meanwhile
        done += got;
    }
    bytes.resize(done);
    return size;
}

}  // namespace

uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes) {
    TSystemFile file;
    uint64_t size = 0;
    OpenOrThrow(SysOpenForReading(path, file, size), path);
    return ReadStart(file, size, count, bytes);
}

uint64_t ReadFileStartIn(const TFolder& folder, const std::string& name, size_t count, std::vector<uint8_t>& bytes) {
    TSystemFile file;
    uint64_t size = 0;
    OpenOrThrow(SysOpenForReadingIn(folder, name, file, size), folder.PathOf(name));
    return ReadStart(file, size, count, bytes);
}

void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    ReadFileStart(path, SIZE_MAX, bytes);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

struct TFileReader::State {
    TSystemFile file;
};

TFileReader::TFileReader(const std::string& path) : FState(std::make_unique<State>()) {
    OpenOrThrow(SysOpenForReading(path, FState->file, FSize), path);
}

TFileReader::TFileReader(const TFolder& folder, const std::string& relative, const std::string& shownPath)
    : FState(std::make_unique<State>()) {
    OpenOrThrow(SysOpenForReadingIn(folder, relative, FState->file, FSize), shownPath);
}

TFileReader::TFileReader(const TFolder& folder, const std::string& relative, const std::string& shownPath,
                         bool alsoForWriting)
    : FState(std::make_unique<State>()) {
    if (alsoForWriting) {
        FWriteError = SysOpenForReadingIn(folder, relative, FState->file, FSize, /*alsoForWriting=*/true);
        if (FWriteError == 0) return;
    }
    OpenOrThrow(SysOpenForReadingIn(folder, relative, FState->file, FSize), shownPath);
}

TFileReader::~TFileReader() = default;
TFileReader::TFileReader(TFileReader&&) noexcept = default;
TFileReader& TFileReader::operator=(TFileReader&&) noexcept = default;

size_t TFileReader::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
    if (offset >= FSize) return 0;
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(bytes.size(), FSize - offset));
    size_t done = 0;
    while (done < wanted) {
        size_t got = 0;
        if (SysReadAt(FState->file, offset + done, bytes.subspan(done, wanted - done), got) != 0) throw EReadError();
        if (got == 0) break;  // the file shrank meanwhile
        done += got;
    }
    return done;
}

bool FileExists(const std::string& path) {
    FileStamp stamp;
    return SysStampOfPath(path, stamp) == 0 && !stamp.folder;
}

void CheckWritableIn(const TFolder& folder, const std::string& relative, const std::string& shownPath) {
    TSystemFile file;
    if (const int code = SysOpenForWriting(folder, relative, file)) ThrowCreateError(shownPath, code);
}

std::string MatchFileNameCase(const std::string& folder, const std::string& name) {
    const std::string exact = folder + name;
#ifdef _WIN32
    return exact;  // Windows matches names without regard to case
#else
    if (FileExists(exact)) return exact;
    const auto entries = ListFolder(folder.empty() ? "." : folder);
    if (!entries) return exact;
    for (const FolderEntry& entry : *entries)
        if (SameText(entry.name, name) && FileExists(folder + entry.name)) return folder + entry.name;
    return exact;
#endif
}

// New files.

NewFileRights RightsOf(const FileStamp& original) {
    return {.known = true,
            .mode = original.mode,
            .owner = original.owner,
            .group = original.group,
            .attributes = original.attributes};
}

NewFileRights OwnFileRights(const TFolder& folder) {
    return SysOwnFileRights(folder);
}

struct TNewFile::State {
    TSystemFile file;
};

TNewFile::TNewFile(const TFolder& folder, const std::string& name, const NewFileRights& like,
                   const std::string& shownPath, bool durable)
    : FState(std::make_unique<State>()), FPath(folder.PathOf(name)), FDurable(durable) {
    CountStep(FPath);
    if (const int code = SysCreateFile(folder, name, like, durable, FState->file)) ThrowCreateError(shownPath, code);
    RecordDiskChange({.change = DiskChange::CreateFile, .path = FPath});
}

TNewFile::~TNewFile() = default;

void TNewFile::Write(std::span<const uint8_t> bytes) {
    CountStep(FPath);
    const size_t accepted = BytesTheDiskTakes(bytes.size());
    if (!FState->file.Valid() || SysWrite(FState->file, bytes.first(accepted)) != 0 || accepted < bytes.size())
        throw EWriteError();
    RecordDiskChange({.change = DiskChange::Write, .path = FPath, .offset = FHash.Size(), .bytes = bytes});
    FHash.Add(bytes);
}

void TNewFile::Close(bool flush) {
    if (!FState->file.Valid()) throw EWriteError();
    const bool flushed = !flush || SysFlushFile(FState->file) == 0;
    // A file made durable (written through, on Windows) is on the disk with
    // its name once flushed.
    if (flush && flushed)
        RecordDiskChange({.change = DiskChange::FlushFile, .path = FPath, .durable = FDurable && SysDurableCreate()});
    if (FState->file.Close() != 0 || !flushed) throw EWriteError();
}
