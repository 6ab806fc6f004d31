// The steps a run's store takes on files and folders, each returning the
// system's error code, and what the program asks of a folder: what stands
// at a path, which folder it is, where its links lead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The file that a run replaces for this path: where symbolic
// links lead natively, the path itself on Windows. Two paths with the same
// replaced file are one file.
std::string ReplacedFilePath(const std::string& path);
// ReplacedFilePath of each path, for the frames of one folder: the folder is
// looked up once, not once per frame.
std::vector<std::string> ReplacedFilePaths(const std::vector<std::string>& paths);
