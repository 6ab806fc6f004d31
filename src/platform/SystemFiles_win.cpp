// The Windows steps of the file layer. Every name goes to the wide ("W")
// functions, so that a name in any script arrives whole, and a path past
// MAX_PATH goes as a \\?\ path, which every Windows since XP takes up to
// 32767 characters. Windows has no steps relative to an open folder: the
// steps take paths, and the folders a run works in are held open without
// FILE_SHARE_DELETE, so that nobody renames or replaces them meanwhile; the
// program's own rename and removal of such a folder go through its handle.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "FileIo.h"
#include "FileIoShared.h"
#include "ScopedWin.h"
#include "SystemFiles.h"
#include "WideNames.h"

namespace {

// An application's own error code (bit 29), never one of the system's: a
// FIFO, socket or device where a file was to be read.
constexpr int kNotRegularFile = 0x20000001;

int LastError() {
    return static_cast<int>(GetLastError());
}

int ErrorOf(BOOL done) {
    return done ? 0 : LastError();
}

HANDLE H(const TFolder& folder) {
    return reinterpret_cast<HANDLE>(folder.Handle());
}

HANDLE H(const TSystemFile& file) {
    return reinterpret_cast<HANDLE>(file.Get());
}

intptr_t Value(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? TSystemFile::kNone : reinterpret_cast<intptr_t>(handle);
}

// CreateDirectoryW takes at most MAX_PATH - 12 characters without the
// prefix; every other call MAX_PATH.
constexpr size_t kShortPath = MAX_PATH - 12;

// The path as the wide functions take it: a long one made whole and
// prefixed with \\?\ (or \\?\UNC\ for a share), which turns off the
// system's own rewriting of names: GetFullPathNameW does that rewriting
// first, as the short form would have had it.
std::wstring SystemPath(const std::string& path) {
    const std::wstring wide = Wide(path);
    if (wide.size() < kShortPath || wide.starts_with(L"\\\\?\\")) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A whole path, for the calls that take no relative one.
std::wstring FullSystemPath(const std::string& path) {
    const std::wstring wide = SystemPath(path);
    if (wide.starts_with(L"\\\\?\\")) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length = needed ? GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr) : 0;
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    return full;
}

int64_t Ticks(const FILETIME& time) {
    return static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
}

int StampFromHandle(HANDLE handle, FileStamp& stamp) {
    // A pipe or device (Wine opens a FIFO as a pipe) tells nothing more.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        stamp = FileStamp{};
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle, &info)) return LastError();
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return LastError();
    stamp = FileStamp{};
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.file = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    stamp.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    stamp.modified = Ticks(info.ftLastWriteTime);
    stamp.changed = basic.ChangeTime.QuadPart;
    stamp.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp.regular = !stamp.folder;
    stamp.attributes = info.dwFileAttributes;
    return 0;
}

// Opens whatever is at the path, links followed, only to look at it.
AutoCloseHandle OpenToLook(const std::string& path, DWORD flags = 0) {
    return AutoCloseHandle(CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// Where the handle's file really is, links resolved: its volume's serial
// number, then its path on that volume, as the system names the file it
// opened. GetFinalPathNameByHandleW would say the same with a drive, but
// Wine's gives up past MAX_PATH.
int FinalPath(HANDLE handle, std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return LastError();
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    for (;;) {
        if (GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) break;
        if (GetLastError() != ERROR_MORE_DATA || buffer.size() > 70000) return LastError();
        buffer.resize(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    char volume[16];
    std::snprintf(volume, sizeof volume, "%08lX:", static_cast<unsigned long>(info.dwVolumeSerialNumber));
    path = volume + Narrow(std::wstring_view(name->FileName, name->FileNameLength / sizeof(wchar_t)));
    return 0;
}

EntryType TypeFrom(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryType::Other;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryType::PlainFolder : EntryType::PlainFile;
}

// Lists the folder at `path` through a handle of its own, which shares
// every right: a folder the program holds with the right to delete it
// takes no opening that does not (FindFirstFileW's), and Wine keeps a
// handle's listing as it first read it.
int List(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    const AutoCloseHandle folder(CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.Valid()) return LastError();
    std::vector<unsigned char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder.Get(), next, buffer.data(), static_cast<DWORD>(buffer.size())))
            return GetLastError() == ERROR_NO_MORE_FILES ? 0 : LastError();
        next = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            // The long name, never the 8.3 alias.
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({Narrow(name), TypeFrom(entry->FileAttributes)});
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// The marks a file's replacement carries: hidden, system and archive.
DWORD CarriedAttributes(const NewFileRights& like) {
    const DWORD carried =
        like.known ? (like.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE)) : 0;
    return carried ? carried : FILE_ATTRIBUTE_NORMAL;
}

int OpenFile(const std::string& path, DWORD access, DWORD share, TSystemFile& file) {
    file = TSystemFile(Value(
        CreateFileW(SystemPath(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file.Valid() ? 0 : LastError();
}

int OpenForReadingAt(const std::string& path, DWORD access, DWORD share, TSystemFile& file, uint64_t& size) {
    if (const int code = OpenFile(path, access, share, file)) return code;
    // A pipe or a device opened by a frame's name has no content to read
    // (Wine opens a FIFO as a pipe, without waiting for a writer).
    if (GetFileType(H(file)) != FILE_TYPE_DISK) return kNotRegularFile;
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(H(file), &length)) return LastError();
    size = static_cast<uint64_t>(length.QuadPart);
    return 0;
}

}  // namespace

std::string SystemErrorText(int code, ErrorTextEnd end) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = length ? Narrow(std::wstring_view(buffer, length)) : std::string();
    if (buffer) LocalFree(buffer);
    return TrimErrorText(text, end);
}

int TSystemFile::Close() {
    if (!Valid()) return 0;
    return ErrorOf(CloseHandle(reinterpret_cast<HANDLE>(Release())));
}

int SysOpenFolder(const std::string& path, TFolder& folder) {
    const HANDLE handle =
        CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    TSystemFile owned(Value(handle));
    FileStamp stamp;
    if (const int code = StampFromHandle(handle, stamp)) return code;
    if (!stamp.folder) return ERROR_DIRECTORY;
    folder.Take(owned.Release(), path);
    return 0;
}

int SysOpenChildFolder(const TFolder& parent, const std::string& name, TFolder& child) {
    const std::string path = parent.PathOf(name);
    const HANDLE handle =
        CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    TSystemFile owned(Value(handle));
    FileStamp stamp;
    if (const int code = StampFromHandle(handle, stamp)) return code;
    if (!stamp.folder || (stamp.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_DIRECTORY;
    // A link made by another system may show as a plain folder: the folder
    // must be where its name is.
    std::string where, parentWhere;
    if (const int code = FinalPath(handle, where)) return code;
    if (const int code = FinalPath(H(parent), parentWhere)) return code;
    const std::optional<std::string> below = SysPathBelow(where, parentWhere + "\\");
    if (!below || !SysSameName(*below, name)) return ERROR_DIRECTORY;
    child.Take(owned.Release(), path);
    return 0;
}

int SysMakeFolder(const TFolder& parent, const std::string& name, bool hidden) {
    const std::wstring path = SystemPath(parent.PathOf(name));
    if (!CreateDirectoryW(path.c_str(), nullptr)) return LastError();
    if (!hidden || SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN)) return 0;
    const int code = LastError();
    // Wine on a file system that keeps no marks (FAT through FUSE) cannot
    // set one, but shows a name with a leading "." hidden all the same.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) ? 0 : code;
}

void SysShareLikeParent(const TFolder&, const TFolder&) {
    // A new folder inherits its parent's access rules on Windows.
}

int SysListFolder(const TFolder& folder, std::vector<FolderEntry>& entries) {
    // By its path, which nobody can rename or replace while it is held.
    return List(folder.Path(), entries);
}

int SysListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    return List(path, entries);
}

int SysEntryType(const TFolder& folder, const std::string& name, EntryType& type) {
    const DWORD attributes = GetFileAttributesW(SystemPath(folder.PathOf(name)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        type = EntryType::Missing;
        return SysIsMissing(LastError()) ? 0 : LastError();
    }
    type = TypeFrom(attributes);
    return 0;
}

int SysStamp(const TFolder& folder, const std::string& relative, FileStamp& stamp) {
    return SysStampOfPath(folder.PathOf(relative), stamp);
}

int SysFolderStamp(const TFolder& folder, FileStamp& stamp) {
    return StampFromHandle(H(folder), stamp);
}

int SysStampOfPath(const std::string& path, FileStamp& stamp) {
    const AutoCloseHandle handle = OpenToLook(path);
    if (!handle.Valid()) return LastError();
    return StampFromHandle(handle.Get(), stamp);
}

int SysWhereLeads(const TFolder& folder, const std::string& name, std::string& resolved, FileStamp& stamp) {
    const AutoCloseHandle handle = OpenToLook(folder.PathOf(name));
    if (!handle.Valid()) return LastError();
    if (const int code = StampFromHandle(handle.Get(), stamp)) return code;
    resolved.clear();
    // A pipe or device has no path to resolve, and is no frame anyway.
    if (!stamp.regular && !stamp.folder) return 0;
    return FinalPath(handle.Get(), resolved);
}

int SysResolvedFolderPath(const TFolder& folder, std::string& path) {
    return FinalPath(H(folder), path);
}

std::optional<std::string> SysPathBelow(const std::string& path, const std::string& folder) {
    // Names compare as the file system compares them: without regard to
    // letter case, in UTF-16 units.
    const std::wstring whole = Wide(path), start = Wide(folder);
    if (whole.size() <= start.size() ||
        CompareStringOrdinal(whole.c_str(), static_cast<int>(start.size()), start.c_str(),
                             static_cast<int>(start.size()), TRUE) != CSTR_EQUAL)
        return std::nullopt;
    return Narrow(std::wstring_view(whole).substr(start.size()));
}

bool SysSameName(const std::string& a, const std::string& b) {
    const std::wstring wa = Wide(a), wb = Wide(b);
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

std::string SysPathIn(const TFolder& folder, const std::string& relative) {
    return folder.PathOf(relative);
}

int SysOpenForReading(const std::string& path, TSystemFile& file, uint64_t& size) {
    return OpenForReadingAt(path, GENERIC_READ, FILE_SHARE_READ, file, size);
}

int SysOpenForReadingIn(const TFolder& folder, const std::string& relative, TSystemFile& file, uint64_t& size,
                        bool alsoForWriting) {
    // Shared with nobody when opened for writing too: a file that another
    // program holds open fails here, as its replacement would.
    return alsoForWriting ? OpenForReadingAt(folder.PathOf(relative), GENERIC_READ | GENERIC_WRITE, 0, file, size)
                          : OpenForReadingAt(folder.PathOf(relative), GENERIC_READ, FILE_SHARE_READ, file, size);
}

int SysOpenForWriting(const TFolder& folder, const std::string& relative, TSystemFile& file) {
    return OpenFile(folder.PathOf(relative), GENERIC_WRITE, 0, file);
}

NewFileRights SysOwnFileRights(const TFolder&) {
    return {};
}

int SysCreateFile(const TFolder& folder, const std::string& name, const NewFileRights& like, bool writeThrough,
                  TSystemFile& file) {
    // Written through, the file's creation is on the disk once it is
    // flushed: NTFS writes the metadata a write-through request changes
    // at once, and its journal with it everything named before.
    const DWORD flags = CarriedAttributes(like) | (writeThrough ? FILE_FLAG_WRITE_THROUGH : 0);
    file = TSystemFile(Value(
        CreateFileW(SystemPath(folder.PathOf(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr)));
    return file.Valid() ? 0 : LastError();
}

int SysReadAt(const TSystemFile& file, uint64_t offset, std::span<uint8_t> bytes, size_t& got) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD wanted = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    got = 0;
    if (!ReadFile(H(file), bytes.data(), wanted, &read, &where))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
    got = read;
    return 0;
}

int SysRead(const TSystemFile& file, std::span<uint8_t> bytes, size_t& got) {
    DWORD read = 0;
    const DWORD wanted = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    got = 0;
    if (!ReadFile(H(file), bytes.data(), wanted, &read, nullptr)) return LastError();
    got = read;
    return 0;
}

int SysWrite(const TSystemFile& file, std::span<const uint8_t> bytes) {
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(H(file), data, chunk, &written, nullptr)) return LastError();
        if (written == 0) return ERROR_DISK_FULL;
        data += written;
        size -= written;
    }
    return 0;
}

int SysFlushFile(const TSystemFile& file) {
    return ErrorOf(FlushFileBuffers(H(file)));
}

int SysLink(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toName) {
    return ErrorOf(
        CreateHardLinkW(SystemPath(to.PathOf(toName)).c_str(), SystemPath(from.PathOf(fromRelative)).c_str(), nullptr));
}

int SysRename(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toRelative,
              bool& durable) {
    // Written through: the move is on the disk, and with it every name
    // change before it, when this returns.
    durable = true;
    return ErrorOf(MoveFileExW(SystemPath(from.PathOf(fromRelative)).c_str(), SystemPath(to.PathOf(toRelative)).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int SysRemoveFile(const TFolder& folder, const std::string& name) {
    return ErrorOf(DeleteFileW(SystemPath(folder.PathOf(name)).c_str()));
}

int SysRemoveChildFolder(const TFolder& parent, const std::string& name, TFolder& child) {
    // Through the handle, which alone may delete the folder while held: the
    // folder goes when the handle is closed.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(H(child), FileDispositionInfo, &disposition, sizeof disposition)) {
        child.Close();
        return 0;
    }
    child.Close();
    return ErrorOf(RemoveDirectoryW(SystemPath(parent.PathOf(name)).c_str()));
}

int SysRenameChildFolder(const TFolder& parent, const std::string& from, TFolder& child, const std::string& to) {
    // Through the handle, to its whole new path (a plain name would be
    // taken from the current folder).
    const std::wstring name = FullSystemPath(parent.PathOf(to));
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    if (!SetFileInformationByHandle(H(child), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        return LastError();
    }
    child.Renamed(parent.PathOf(to));
    (void)from;
    return 0;
}

int SysFlushFolder(const TFolder&) {
    return 0;  // write-through moves and creations already waited
}

bool SysFlushesFolders() {
    return false;
}

int SysCheckRemovableIn(const TFolder& folder) {
    // The right to delete what the folder holds, asked of the folder itself.
    const AutoCloseHandle handle(CreateFileW(
        SystemPath(folder.Path()).c_str(), FILE_DELETE_CHILD, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return handle.Valid() ? 0 : LastError();
}

int SysCheckFolderTakesFiles(const TFolder&, const std::string&) {
    return 0;
}

int SysFlushFileSystemOf(const TFolder&) {
    return 0;  // each staged file was flushed as it was closed
}

bool SysFlushEachFileIn(const TFolder&) {
    return true;  // flushing a whole volume needs an administrator
}

size_t SysLongestPath() {
    return 32767 - 8;  // less the longest prefix, that of a share
}

size_t SysPathLength(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    return length ? length - 1 : wide.size();
}

int64_t SysFileClockNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return Ticks(now);
}

int64_t SysStampMargin(const TFolder&) {
    // NTFS may write a file's times only when its handle closes.
    return int64_t{3} * 10000000;
}

bool SysIsMissing(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool SysIsLink(int code) {
    return code == ERROR_DIRECTORY;  // see SysOpenChildFolder
}

// How CreateHardLinkW says that the volume has no hard links: FAT32 and
// some shares. Wine on a Unix file system without them turns link()'s
// EPERM into ERROR_ACCESS_DENIED, which counts only where the volume does
// not say it has hard links: on NTFS it is a real denial.
bool SysNoHardLinks(int code, const TFolder& folder) {
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED) return true;
    if (code != ERROR_ACCESS_DENIED) return false;
    std::wstring root(folder.Path().size() + MAX_PATH, L'\0');
    DWORD flags = 0;
    return !GetVolumePathNameW(SystemPath(folder.Path()).c_str(), root.data(), static_cast<DWORD>(root.size())) ||
           !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
           !(flags & FILE_SUPPORTS_HARD_LINKS);
}

int SysNotRegularFile() {
    return kNotRegularFile;
}

int SysNameTooLong() {
    return ERROR_FILENAME_EXCED_RANGE;
}

int SysCrossDevice() {
    return ERROR_NOT_SAME_DEVICE;
}

int SysDiskFull() {
    return ERROR_DISK_FULL;
}

bool SysDurableCreate() {
    return true;
}

struct TFolderLock::State {
    AutoCloseHandle file;
};

TFolderLock::TFolderLock(const std::string& folder, bool lookOnly) : FState(std::make_unique<State>()) {
    const std::string path = folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + ".olvastra-lock";
    FState->file.Reset(CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   lookOnly ? OPEN_EXISTING : OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    FBusy = !FState->file.Valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

TFolderLock::~TFolderLock() = default;
TFolderLock::TFolderLock(TFolderLock&&) noexcept = default;
TFolderLock& TFolderLock::operator=(TFolderLock&&) noexcept = default;
