// The steps a run's store takes on files and folders, each returning the
// system's error code, and what the program asks of a folder: what stands
// in it, which file a name is, where its links lead.
//
// A folder that a run works in is opened once (TFolder) and every step in
// it goes through that: the store's folders are never again looked up by
// their path, so nobody can swap another folder in between a check and a
// step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What stands at a name, links not followed: a symbolic link, a junction or
// other reparse point, a FIFO, socket or device is `Other`.
enum class EntryType { Missing, PlainFile, PlainFolder, Other };

struct FolderEntry {
    std::string name;
    EntryType type = EntryType::Missing;
};

// Which file a name leads to, and how it stood when the stamp was taken:
// what tells a file the program read from one changed since (git's index
// keeps the same). Identity is device and inode natively, volume serial
// number and file index on Windows; the times are the system's own ticks.
// The change time moves with every change to the file's content, rights or
// names, a hard link included.
struct FileStamp {
    uint64_t volume = 0;
    uint64_t file = 0;
    uint64_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    bool regular = false;  // a file with content, not a folder, FIFO or device
    bool folder = false;
    // What a new file that replaces this one takes over.
    uint32_t mode = 0, owner = 0, group = 0, attributes = 0;

    bool SameFile(const FileStamp& other) const { return volume == other.volume && file == other.file; }
    bool Unchanged(const FileStamp& other) const {
        return SameFile(other) && size == other.size && modified == other.modified && changed == other.changed;
    }
};

// The file system's clock now, in the units of FileStamp's times.
int64_t FileClockNow();
// A folder held open: a directory descriptor natively, a handle that nobody
// may rename or delete on Windows. Move-only; released when it goes.
class TFolder {
public:
    TFolder() = default;
    ~TFolder();
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    TFolder(TFolder&& other) noexcept;
    TFolder& operator=(TFolder&& other) noexcept;

    bool Valid() const { return FHandle != kNone; }
    // The folder's path as the program names it, for messages: a file in it
    // is PathOf(name).
    const std::string& Path() const { return FPath; }
    std::string PathOf(const std::string& relative) const;
    // For the system's part of the file layer.
    intptr_t Handle() const { return FHandle; }
    void Take(intptr_t handle, std::string path);
    // The folder was given a new name.
    void Renamed(std::string path) { FPath = std::move(path); }
    void Close();

    static constexpr intptr_t kNone = -1;

private:
    intptr_t FHandle = kNone;
    std::string FPath;
};

// How far apart two times of the folder's file system may be and still
// fall in one tick of its clock, with room to spare: file systems keep times
// in coarse ticks, a few milliseconds on Linux's own, two seconds on FAT,
// and others less known (FUSE, network shares, Windows) get seconds.
int64_t StampMarginOf(const TFolder& folder);
// True where a stamp's times lie so close to `since` (a FileClockNow) that
// a change after `since` might have left them as they were.
bool StampTooCloseToTell(const FileStamp& stamp, int64_t since, int64_t margin);

// Opens the folder at `path` (links followed), or a real folder `name`
// directly in `parent` (never a link, junction or reparse point).
int OpenFolder(const std::string& path, TFolder& folder);
int OpenChildFolder(const TFolder& parent, const std::string& name, TFolder& child);
// Makes the folder `name` in `parent` and opens it. Where `parent` is
// shared with its group, so is the new folder. `hidden`: marked hidden on
// Windows (a leading "." hides it elsewhere).
int MakeChildFolder(const TFolder& parent, const std::string& name, bool hidden, TFolder& child);

// The folder's entries in the order the file system gives them, without
// "." and ".."; none where it cannot be read (a folder that cannot be
// listed is not known to be empty).
std::optional<std::vector<FolderEntry>> ListFolder(const TFolder& folder, int* error = nullptr);
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& path);
EntryType EntryTypeIn(const TFolder& folder, const std::string& name);
// The stamp of the file at `relative` below the folder, links followed;
// none for a missing file.
std::optional<FileStamp> StampIn(const TFolder& folder, const std::string& relative);
std::optional<FileStamp> StampOf(const TFolder& folder);
// Where the entry `name` of the folder leads: `resolved` is empty where it
// is no link (and `stamp` is its own), else the path it leads to with
// every link on the way resolved (and `stamp` that file's). On Windows,
// where a link made by another system may show as a plain file, every
// entry is resolved. Fails where the entry is missing (SysIsMissing) or
// leads nowhere.
int WhereLeadsIn(const TFolder& folder, const std::string& name, std::string& resolved, FileStamp& stamp);
// Where the folder itself really is, in the form WhereLeadsIn gives.
int ResolvedFolderPath(const TFolder& folder, std::string& path);
// The part of `path` below `folder` (both resolved), compared as the system
// compares names; none where `path` is not below it.
std::optional<std::string> PathBelow(const std::string& path, const std::string& folder);
// Two names of one entry, as the system compares names (ignoring letter
// case on Windows).
bool SameName(const std::string& a, const std::string& b);
// True for an error code that says the file is not there.
bool IsMissingError(int code);
// True for OpenChildFolder's error code for a name that is no plain folder
// (a link or reparse point, or no folder at all).
bool IsNoPlainFolderError(int code);

// Steps on the files of a run's store. Each returns 0 or the system's error
// code (for ThrowCreateError), and each that changes something counts as one
// step for the crash test seam and is told to the disk recorder.
int RemoveFileIn(const TFolder& folder, const std::string& name);  // a missing file is no failure
// `child`, the folder `name` of `parent`, is removed (it must be empty) or
// renamed, through its handle where the system needs that.
int RemoveChildFolder(const TFolder& parent, const std::string& name, TFolder& child);
int RenameChildFolder(const TFolder& parent, const std::string& from, TFolder& child, const std::string& to);
// `toRelative` takes the content of `fromRelative` in one step and never
// disappears meanwhile.
int RenameIn(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toRelative);
// `target` (below `root`) takes the content of `incoming`, and `keepAs`
// (which must not exist) holds what it held: a hard link and a rename, so
// that `target` names the old or the new content at every moment. Where the
// file system has no hard links (FAT, exFAT, some shares) two renames do
// it, `target` to `keepAs` and `incoming` to `target`, through a moment in
// which `target` is missing.
int ReplaceKeeping(const TFolder& root, const std::string& target, const TFolder& pending, const std::string& incoming,
                   const std::string& keepAs);
// `copy` in `to` (which must not exist) holds what `existing` in `from`
// holds: a second name of it, or where the file system has no hard links a
// new file with the same bytes, on the disk before this returns.
int KeepCopy(const TFolder& from, const std::string& existing, const TFolder& to, const std::string& copy);
// What the folder holds has reached the disk (a no-op where the system
// writes folder entries through, as Windows does).
int FlushFolder(const TFolder& folder);
// True where the new files of a run in the folder must each be flushed as
// they are closed; false where one FlushFileSystemOf after the last one
// does it, at the cost of one journal commit where a flush per file costs
// one each. Per file on Windows, where flushing a whole volume needs an
// administrator, and natively on FUSE file systems, whose servers write
// their files out only when a file is flushed.
bool FlushEachFileIn(const TFolder& folder);
// Every file's data and every name on the file system that holds the
// folder has reached the disk (syncfs; a no-op on Windows).
int FlushFileSystemOf(const TFolder& folder);
// 0 when this process may remove entries of the folder, or the system's
// error code for why not.
int CheckRemovableIn(const TFolder& folder);

bool FolderExists(const std::string& path);

// The system's error code for a second name across file systems.
int CrossDeviceError();

// How long a path the system takes, and how long `path` is, both in the
// system's own units: UTF-16 units of the whole path on Windows, which takes
// 32767 through \\?\ paths. Natively every step goes through an open
// folder, whatever the path's length: no limit.
size_t LongestPath();
size_t PathLength(const std::string& path);
// Test seam: the system takes paths of at most `length` (0: its own limit
// again), as an older Windows or a share might.
void SetLongestPathForTesting(size_t length);

// Which folder a path names, the same through every path that leads to it
// (a link, "./", a trailing separator). None where no folder opens there.
struct FolderIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> FolderIdentityOf(const std::string& folder);
