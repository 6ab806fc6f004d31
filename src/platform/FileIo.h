// Whole-file reading and replacing, with the failure texts the user sees.
// Portable declarations; FileIo_posix.cpp and FileIo_win.cpp implement them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ContentHash.h"

// Reads the whole file; others may read it meanwhile but not write it.
// Fails with "Cannot open file "%s". %s" or "Stream read error".
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// A file read a piece at a time, at any offset: opened and failing as
// ReadWholeFile, and, as there, others may read it meanwhile but not write
// it. Reads stop at the size it had when opened.
class TFileReader {
public:
    explicit TFileReader(const std::string& path);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    uint64_t Size() const { return FSize; }
    // Fills `bytes` from `offset`; returns fewer only where the file ends.
    // Fails with "Stream read error".
    size_t ReadAt(uint64_t offset, std::span<uint8_t> bytes);

private:
    struct State;
    std::unique_ptr<State> FState;
    uint64_t FSize = 0;
};

// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// Opens the existing file for writing, shared with nobody, without changing
// it, and closes it again. Fails with "Cannot create file "%s". %s" exactly
// where replacing the file would (read-only, in use, no right to write, or,
// natively, a link to a file on another file system than the path's folder).
void CheckFileWritable(const std::string& path);

// Reads at most `count` bytes from the start of the file into `bytes` and
// returns the size of the whole file. Opens and fails as ReadWholeFile.
uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes);

// A file made anew and written a piece at a time, whose size and content
// hash are known when it is done: a run's staged content and its record.
class TNewFile {
public:
    // Creates `path`, which must not exist yet. It takes the rights (and on
    // Windows the hidden, system and archive marks) of the file at `like`,
    // where there is one. Fails with "Cannot create file "%s". %s" naming
    // `shownPath`, the file the user knows.
    TNewFile(const std::string& path, const std::string& like, const std::string& shownPath);
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    // Fails with "Stream write error".
    void Write(std::span<const uint8_t> bytes);
    // Closes the file; with `flush` its content has reached the disk first.
    // Fails with "Stream write error".
    void Close(bool flush);
    uint64_t Size() const { return FHash.Size(); }
    uint64_t Hash() const { return FHash.Value(); }

private:
    struct State;
    // The platform's own write of all the bytes; false on any failure.
    static bool Append(State& state, std::span<const uint8_t> bytes);

    std::unique_ptr<State> FState;
    TContentHash FHash;
    std::string FPath;  // for the disk recorder
};

// Fails with "Cannot create file "%s". %s": the path, then the system's
// text for the error code.
[[noreturn]] void ThrowCreateError(const std::string& path, int code);

// Steps on the files of a run's store. Each returns 0 or the system's error
// code (for ThrowCreateError), and each that changes something counts as one
// step for the crash test seam.
int CreateFolder(const std::string& path, bool hidden);
int RemoveFile(const std::string& path);  // a missing file is no failure
int RemoveEmptyFolder(const std::string& path);
// `to` takes the content of `from` in one step; `to` never disappears.
int RenameReplacing(const std::string& from, const std::string& to);
// A folder gets a new name, which nothing may have yet.
int RenameFolder(const std::string& from, const std::string& to);
// `to` takes the content of `incoming`, and `keepAs` (which must not exist)
// holds what `to` held: a hard link and a rename, so that `to` names the
// old or the new content at every moment. Where the file system has no hard
// links (FAT, exFAT, some shares) two renames do it, `to` to `keepAs` and
// `incoming` to `to`, through a moment in which `to` is missing.
int ReplaceKeeping(const std::string& to, const std::string& incoming, const std::string& keepAs);
// `link` becomes a second name of `existing`.
int LinkFile(const std::string& existing, const std::string& link);
// `copy` (which must not exist) holds what `existing` holds: a second name
// of it, or where the file system has no hard links a new file with the
// same bytes, on the disk before this returns.
int KeepCopy(const std::string& existing, const std::string& copy);
// What the folder holds has reached the disk (a no-op where the system
// writes folder entries through, as Windows does).
int FlushFolder(const std::string& path);
// True where the new files of a run in the folder must each be flushed as
// they are closed; false where one FlushFileSystemOf after the last one
// does it, at the cost of one journal commit where a flush per file costs
// one each. Per file on Windows, where flushing a whole volume needs an
// administrator, and natively on FUSE file systems, whose servers write
// their files out only when a file is flushed.
bool FlushEachFileIn(const std::string& folder);
// Every file's data and every name on the file system that holds the
// folder has reached the disk (syncfs; a no-op on Windows).
int FlushFileSystemOf(const std::string& folder);
bool FolderExists(const std::string& path);
// What stands at a path, links not followed: a symbolic link, a junction or
// other reparse point, a FIFO, socket or device is `Other`.
enum class EntryType { Missing, PlainFile, PlainFolder, Other };
EntryType EntryTypeOf(const std::string& path);
// 0 when this process may remove entries of the folder, or the system's
// error code for why not.
int CheckRemovableIn(const std::string& folder);
// Names of the folder's entries in name order, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& path);

// Which folder a path names, the same through every path that leads to it
// (a link, "./", a trailing separator): device and inode natively, volume
// serial number and file index on Windows. None where no folder opens there.
struct FolderIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> FolderIdentityOf(const std::string& folder);

// Keeps other runs and undos out of a folder while it lives, in this
// process or another. The system lets go of it when the process ends,
// however it ends, so a killed run leaves no lock behind. Natively it is a
// lock on the folder itself (flock); on Windows a hidden file
// ".olvastra-lock" in it, open for nobody else and deleted when closed.
// With `lookOnly` it changes nothing in the folder, not even its time: on
// Windows it then holds the lock file only where one is there already,
// and so mostly just looks whether another holds the folder.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& folder, bool lookOnly = false);
    ~TFolderLock();
    TFolderLock(TFolderLock&&) noexcept;
    TFolderLock& operator=(TFolderLock&&) noexcept;

    // True when another holds the folder. A folder that cannot be locked at
    // all (it is missing, or takes no lock file) is not busy: what a run
    // does there fails as it would anyway.
    bool Busy() const { return FBusy; }

private:
    struct State;
    std::unique_ptr<State> FState;
    bool FBusy = false;
};

// Test seam: the process ends (_exit with kCrashExitCode) right before its
// k-th write, rename, link, delete or folder creation of a store step or of
// a TNewFile, counted from this call. 0 turns it off.
constexpr int kCrashExitCode = 86;
void SetCrashPointForTesting(uint64_t k);

// Test seam for the power-cut test: when set, each change that the file
// layer made to the disk is told to the recorder right after the system
// call that made it. Only changes that took place are told. It is called
// under a lock, so from one thread at a time.
enum class DiskChange {
    CreateFile,    // path
    Write,         // path, offset, bytes
    FlushFile,     // path: its data is on the disk
    Rename,        // path to `to`, over what `to` named
    Link,          // `to` becomes a second name of path
    RemoveFile,    // path
    MakeFolder,    // path
    RemoveFolder,  // path
    FlushFolder,   // path: the names in it are on the disk
    FlushAll,      // path: every write and every name on its file system is on the disk
};
struct DiskEvent {
    DiskChange change = DiskChange::CreateFile;
    std::string path{};
    std::string to{};
    uint64_t offset = 0;
    std::span<const uint8_t> bytes{};
    // A Rename that returned only once on the disk (a write-through move on
    // Windows): the folders it touches count as flushed.
    bool durable = false;
};
using DiskRecorder = std::function<void(const DiskEvent&)>;
void SetDiskRecorderForTesting(DiskRecorder recorder);

// The file that a run replaces for this path: where symbolic
// links lead natively, the path itself on Windows. Two paths with the same
// replaced file are one file.
std::string ReplacedFilePath(const std::string& path);
// ReplacedFilePath of each path, for the frames of one folder: the folder is
// looked up once, not once per frame.
std::vector<std::string> ReplacedFilePaths(const std::vector<std::string>& paths);

// The system's text for an error code (FormatMessageA on Windows, strerror
// elsewhere), without trailing blanks and line breaks; without its trailing
// periods too, as the file messages want it, unless the caller keeps them.
enum class ErrorTextEnd { WithoutPeriods, AsTheSystemGivesIt };
std::string SystemErrorText(int code, ErrorTextEnd end = ErrorTextEnd::WithoutPeriods);

// Test seam: when set, called with the number of bytes about to be written
// to a temporary or new file (once per write); it returns how many of them the
// "disk" accepts. It may be called from several threads at once.
using WriteLimitHook = std::function<size_t(size_t requested)>;
void SetWriteLimitHookForTesting(WriteLimitHook hook);

// folder + name, with the name in the letter case that the folder holds it
// in. Windows matches names without regard to case anyway; elsewhere the
// first entry that equals the name ignoring ASCII case is taken.
std::string MatchFileNameCase(const std::string& folder, const std::string& name);
