// The system's part of the file layer: small steps on open folders and
// files, each returning 0 or the system's error code (errno natively,
// GetLastError on Windows). Nothing here counts steps for the crash seam,
// tells the disk recorder or forms a message: FileIo.cpp does that once,
// for both systems, over these steps. Not for use outside the file layer.
//
// Natively every step in a folder goes through the folder's descriptor
// (openat, linkat, renameat, unlinkat), so a folder once opened is the one
// worked in, whatever is renamed meanwhile. Windows has no such calls: its
// steps take the folder's path, and the folder's handle, held without
// FILE_SHARE_DELETE, keeps anybody from renaming or replacing the folder
// while it is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FolderSteps.h"
#include "NewFile.h"

// An open file: a descriptor natively, a HANDLE on Windows.
class TSystemFile {
public:
    TSystemFile() = default;
    explicit TSystemFile(intptr_t value) : FValue(value) {}
    ~TSystemFile() { Close(); }
    TSystemFile(const TSystemFile&) = delete;
    TSystemFile& operator=(const TSystemFile&) = delete;
    TSystemFile(TSystemFile&& other) noexcept : FValue(other.Release()) {}
    TSystemFile& operator=(TSystemFile&& other) noexcept {
        if (this != &other) {
            Close();
            FValue = other.Release();
        }
        return *this;
    }
    intptr_t Get() const { return FValue; }
    bool Valid() const { return FValue != kNone; }
    intptr_t Release() {
        const intptr_t value = FValue;
        FValue = kNone;
        return value;
    }
    // 0, or the error the system reported for the close (a write that
    // failed in the background).
    int Close();

    static constexpr intptr_t kNone = -1;

private:
    intptr_t FValue = kNone;
};

// Opening folders. SysOpenFolder follows links (the folder the user named);
// SysOpenChildFolder opens only a real folder directly in `parent`, never a
// link, junction or other reparse point (the store's folders), and on
// Windows with the right to rename and remove it through the handle.
int SysOpenFolder(const std::string& path, TFolder& folder);
int SysOpenChildFolder(const TFolder& parent, const std::string& name, TFolder& child);
int SysMakeFolder(const TFolder& parent, const std::string& name, bool hidden);
// Group-shared folders: where `parent` may be written by its group, `child`
// takes its group and the group's right to write, so that every member may
// remove what another left there.
void SysShareLikeParent(const TFolder& parent, const TFolder& child);
// The folder's entries without "." and "..", in the order the system gives
// them; fails where the folder cannot be read.
int SysListFolder(const TFolder& folder, std::vector<FolderEntry>& entries);
int SysListFolder(const std::string& path, std::vector<FolderEntry>& entries);
// What stands at `name` in the folder, links not followed.
int SysEntryType(const TFolder& folder, const std::string& name, EntryType& type);
// The stamp of the file at `relative` (below the folder), links followed.
int SysStamp(const TFolder& folder, const std::string& relative, FileStamp& stamp);
int SysFolderStamp(const TFolder& folder, FileStamp& stamp);
// See WhereLeadsIn and ResolvedFolderPath.
int SysWhereLeads(const TFolder& folder, const std::string& name, std::string& resolved, FileStamp& stamp);
int SysResolvedFolderPath(const TFolder& folder, std::string& path);
// See PathBelow and SameName.
std::optional<std::string> SysPathBelow(const std::string& path, const std::string& folder);
bool SysSameName(const std::string& a, const std::string& b);
// The path a step takes for `relative` below the folder: natively the name
// itself (taken relative to the descriptor), on Windows the whole path.
std::string SysPathIn(const TFolder& folder, const std::string& relative);

// Files. A file opened for reading is shared for reading only; `size` is
// its size then. A FIFO, socket or device fails with SysNotRegularFile().
int SysOpenForReading(const std::string& path, TSystemFile& file, uint64_t& size);
// `alsoForWriting`: for reading and writing, shared with nobody.
int SysOpenForReadingIn(const TFolder& folder, const std::string& relative, TSystemFile& file, uint64_t& size,
                        bool alsoForWriting = false);
// Opens the existing file for writing, shared with nobody, changing nothing.
int SysOpenForWriting(const TFolder& folder, const std::string& relative, TSystemFile& file);
// The stamp of what `path` leads to, links followed.
int SysStampOfPath(const std::string& path, FileStamp& stamp);
// The rights of the program's own files in the folder (see OwnFileRights).
NewFileRights SysOwnFileRights(const TFolder& folder);
// A new file `name`, which must not exist, with the rights `like`.
// `writeThrough`: on Windows the file's creation is on the disk when it is
// flushed and closed.
int SysCreateFile(const TFolder& folder, const std::string& name, const NewFileRights& like, bool writeThrough,
                  TSystemFile& file);
int SysReadAt(const TSystemFile& file, uint64_t offset, std::span<uint8_t> bytes, size_t& got);
int SysRead(const TSystemFile& file, std::span<uint8_t> bytes, size_t& got);
int SysWrite(const TSystemFile& file, std::span<const uint8_t> bytes);
// The file's data (and size) is on the disk.
int SysFlushFile(const TSystemFile& file);

// Names. Each step takes the folders it works in; `relative` names may
// lead below the folder (a link's target in a sub-folder).
int SysLink(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toName);
// `durable`: on the disk when it returns (Windows: MOVEFILE_WRITE_THROUGH).
int SysRename(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toRelative,
              bool& durable);
int SysRemoveFile(const TFolder& folder, const std::string& name);
// The child folder `name` of `parent`, open as `child`: removed (it must be
// empty) or renamed within `parent`, through its handle on Windows.
int SysRemoveChildFolder(const TFolder& parent, const std::string& name, TFolder& child);
int SysRenameChildFolder(const TFolder& parent, const std::string& from, TFolder& child, const std::string& to);
int SysFlushFolder(const TFolder& folder);
// False where SysFlushFolder has nothing to do (Windows writes names through).
bool SysFlushesFolders();
int SysCheckRemovableIn(const TFolder& folder);
int SysCheckFolderTakesFiles(const TFolder& folder, const std::string& relative);
int SysFlushFileSystemOf(const TFolder& folder);
bool SysFlushEachFileIn(const TFolder& folder);

size_t SysLongestPath();
size_t SysPathLength(const std::string& path);
int64_t SysFileClockNow();
// See StampMarginOf.
int64_t SysStampMargin(const TFolder& folder);

// What some error codes mean, as both systems say it.
bool SysIsMissing(int code);
bool SysIsLink(int code);  // a link, or no folder, where a plain folder was to be opened
bool SysNoHardLinks(int code, const TFolder& folder);
int SysNotRegularFile();
int SysNameTooLong();
int SysCrossDevice();
int SysDiskFull();
// True where a file created written through is on the disk, name and all,
// once flushed (Windows).
bool SysDurableCreate();
