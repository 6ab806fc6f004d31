// The POSIX steps of the file layer: every step in a folder goes through
// the folder's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "FileIo.h"
#include "FileIoShared.h"
#include "SystemFiles.h"

namespace {

// Never an errno value: a FIFO, socket or device where a file was to be read.
constexpr int kNotRegularFile = -1000;

int ErrorOf(int result) {
    return result == 0 ? 0 : errno;
}

int Fd(const TFolder& folder) {
    return static_cast<int>(folder.Handle());
}

int Fd(const TSystemFile& file) {
    return static_cast<int>(file.Get());
}

int64_t Nanoseconds(const timespec& time) {
    return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

FileStamp StampFrom(const struct stat& info) {
    FileStamp stamp;
    stamp.volume = static_cast<uint64_t>(info.st_dev);
    stamp.file = static_cast<uint64_t>(info.st_ino);
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modified = Nanoseconds(info.st_mtim);
    stamp.changed = Nanoseconds(info.st_ctim);
    stamp.regular = S_ISREG(info.st_mode);
    stamp.folder = S_ISDIR(info.st_mode);
    stamp.mode = info.st_mode & 07777;
    stamp.owner = info.st_uid;
    stamp.group = info.st_gid;
    return stamp;
}

EntryType TypeFrom(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::PlainFile;
    return S_ISDIR(mode) ? EntryType::PlainFolder : EntryType::Other;
}

// A regular file opened for reading: anything else is refused once open.
// O_NONBLOCK keeps a FIFO that takes the name meanwhile from waiting.
int CheckedForReading(int fd, TSystemFile& file, uint64_t& size) {
    if (fd < 0) return errno;
    file = TSystemFile(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return kNotRegularFile;
    size = static_cast<uint64_t>(info.st_size);
    return 0;
}

int List(int fd, std::vector<FolderEntry>& entries) {
    // A listing of its own, so that the folder's descriptor keeps its place.
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return errno;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own), ::closedir);
    if (!dir) {
        const int code = errno;
        ::close(own);
        return code;
    }
    entries.clear();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) return errno;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryType type = EntryType::Other;
        if (entry->d_type == DT_REG) {
            type = EntryType::PlainFile;
        } else if (entry->d_type == DT_DIR) {
            type = EntryType::PlainFolder;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            type = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? TypeFrom(info.st_mode)
                                                                                 : EntryType::Missing;
        }
        entries.push_back({name, type});
    }
}

}  // namespace

std::string SystemErrorText(int code, ErrorTextEnd end) {
    return TrimErrorText(std::strerror(code), end);
}

int TSystemFile::Close() {
    if (!Valid()) return 0;
    return ErrorOf(::close(static_cast<int>(Release())));
}

int SysOpenFolder(const std::string& path, TFolder& folder) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    folder.Take(fd, path);
    return 0;
}

int SysOpenChildFolder(const TFolder& parent, const std::string& name, TFolder& child) {
    const int fd = ::openat(Fd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    child.Take(fd, parent.PathOf(name));
    return 0;
}

int SysMakeFolder(const TFolder& parent, const std::string& name, bool /*hidden: its leading "." hides it*/) {
    return ErrorOf(::mkdirat(Fd(parent), name.c_str(), 0777));
}

void SysShareLikeParent(const TFolder& parent, const TFolder& child) {
    struct stat folder {
    }, made{};
    if (::fstat(Fd(parent), &folder) != 0 || !(folder.st_mode & S_IWGRP) || ::fstat(Fd(child), &made) != 0) return;
    // Where the system lets this user give the folder's group (a member
    // may), the store goes to that group with its right to write.
    if (made.st_gid != folder.st_gid) (void)::fchown(Fd(child), static_cast<uid_t>(-1), folder.st_gid);
    (void)::fchmod(Fd(child), (made.st_mode & 07777) | S_IRWXG | (folder.st_mode & S_ISGID));
}

int SysListFolder(const TFolder& folder, std::vector<FolderEntry>& entries) {
    return List(Fd(folder), entries);
}

int SysListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    TFolder folder;
    if (const int code = SysOpenFolder(path, folder)) return code;
    return List(Fd(folder), entries);
}

int SysEntryType(const TFolder& folder, const std::string& name, EntryType& type) {
    struct stat info {};
    if (::fstatat(Fd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        type = EntryType::Missing;
        return errno == ENOENT ? 0 : errno;
    }
    type = TypeFrom(info.st_mode);
    return 0;
}

int SysStamp(const TFolder& folder, const std::string& relative, FileStamp& stamp) {
    struct stat info {};
    if (::fstatat(Fd(folder), relative.c_str(), &info, 0) != 0) return errno;
    stamp = StampFrom(info);
    return 0;
}

int SysFolderStamp(const TFolder& folder, FileStamp& stamp) {
    struct stat info {};
    if (::fstat(Fd(folder), &info) != 0) return errno;
    stamp = StampFrom(info);
    return 0;
}

int SysStampOfPath(const std::string& path, FileStamp& stamp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    stamp = StampFrom(info);
    return 0;
}

int SysResolvedFolderPath(const TFolder& folder, std::string& path) {
    // Where the descriptor is now, whatever the path it was opened by.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd(folder));
    char resolved[PATH_MAX + 1];
    const ssize_t length = ::readlink(link, resolved, PATH_MAX);
    if (length > 0 && resolved[0] == '/') {
        path.assign(resolved, static_cast<size_t>(length));
        return 0;
    }
    char* real = ::realpath(folder.Path().empty() ? "." : folder.Path().c_str(), nullptr);
    if (!real) return errno;
    path = real;
    ::free(real);
    return 0;
}

int SysWhereLeads(const TFolder& folder, const std::string& name, std::string& resolved, FileStamp& stamp) {
    resolved.clear();
    struct stat info {};
    if (::fstatat(Fd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISLNK(info.st_mode)) {
        stamp = StampFrom(info);
        return 0;
    }
    std::string root;
    if (const int code = SysResolvedFolderPath(folder, root)) return code;
    char* real = ::realpath((root + "/" + name).c_str(), nullptr);
    if (!real) return errno == ENOENT ? ENOLINK : errno;  // a link that leads nowhere is there all the same
    resolved = real;
    ::free(real);
    if (::stat(resolved.c_str(), &info) != 0) return errno;
    stamp = StampFrom(info);
    return 0;
}

std::optional<std::string> SysPathBelow(const std::string& path, const std::string& folder) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return std::nullopt;
    return path.substr(folder.size());
}

bool SysSameName(const std::string& a, const std::string& b) {
    return a == b;
}

std::string SysPathIn(const TFolder&, const std::string& relative) {
    return relative;
}

int SysOpenForReading(const std::string& path, TSystemFile& file, uint64_t& size) {
    // A FIFO would wait for a writer forever, a socket does not open and a
    // device may act on being opened: none of them is opened.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return kNotRegularFile;
    return CheckedForReading(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), file, size);
}

int SysOpenForReadingIn(const TFolder& folder, const std::string& relative, TSystemFile& file, uint64_t& size,
                        bool alsoForWriting) {
    const int access = alsoForWriting ? O_RDWR : O_RDONLY;
    return CheckedForReading(::openat(Fd(folder), relative.c_str(), access | O_NONBLOCK | O_CLOEXEC), file, size);
}

int SysOpenForWriting(const TFolder& folder, const std::string& relative, TSystemFile& file) {
    // A folder refuses to open for writing (EISDIR).
    const int fd = ::openat(Fd(folder), relative.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    file = TSystemFile(fd);
    return 0;
}

NewFileRights SysOwnFileRights(const TFolder& folder) {
    struct stat info {};
    if (::fstat(Fd(folder), &info) != 0 || !(info.st_mode & S_IWGRP)) return {};
    return {.known = true, .mode = 0664, .owner = ::geteuid(), .group = info.st_gid};
}

int SysCreateFile(const TFolder& folder, const std::string& name, const NewFileRights& like, bool /*writeThrough*/,
                  TSystemFile& file) {
    const mode_t mode = like.known ? static_cast<mode_t>(like.mode) : 0666;
    // Without setuid and setgid bits until the owner and group are given.
    const int fd = ::openat(Fd(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (fd < 0) return errno;
    file = TSystemFile(fd);
    if (!like.known) return 0;
    struct stat made {};
    if (::fstat(fd, &made) != 0) return 0;
    // The owner and group too, where this process may give them: root may,
    // a user may give a group of their own. Where it may not, the file is
    // the user's, and a setuid or setgid bit would lend the user's rights:
    // that bit goes.
    mode_t rights = mode;
    if ((made.st_uid != like.owner || made.st_gid != like.group) && ::fchown(fd, like.owner, like.group) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), like.group);
        if (::fstat(fd, &made) != 0) made.st_uid = static_cast<uid_t>(-1);
        if (made.st_uid != like.owner) rights &= ~static_cast<mode_t>(S_ISUID);
        if (made.st_gid != like.group) rights &= ~static_cast<mode_t>(S_ISGID);
    }
    // After fchown, which drops those bits; and the umask must not narrow
    // the rights the replaced file had.
    if ((made.st_mode & 07777) != rights) (void)::fchmod(fd, rights);
    return 0;
}

int SysReadAt(const TSystemFile& file, uint64_t offset, std::span<uint8_t> bytes, size_t& got) {
    for (;;) {
        const ssize_t read = ::pread(Fd(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return errno;
        got = static_cast<size_t>(read);
        return 0;
    }
}

int SysRead(const TSystemFile& file, std::span<uint8_t> bytes, size_t& got) {
    for (;;) {
        const ssize_t read = ::read(Fd(file), bytes.data(), bytes.size());
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return errno;
        got = static_cast<size_t>(read);
        return 0;
    }
}

int SysWrite(const TSystemFile& file, std::span<const uint8_t> bytes) {
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = ::write(Fd(file), data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;  // the file system takes nothing more
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int SysFlushFile(const TSystemFile& file) {
    // fdatasync: the data and the size, which is all a reader needs back.
    return ErrorOf(::fdatasync(Fd(file)));
}

int SysLink(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toName) {
    return ErrorOf(::linkat(Fd(from), fromRelative.c_str(), Fd(to), toName.c_str(), 0));
}

int SysRename(const TFolder& from, const std::string& fromRelative, const TFolder& to, const std::string& toRelative,
              bool& durable) {
    durable = false;
    return ErrorOf(::renameat(Fd(from), fromRelative.c_str(), Fd(to), toRelative.c_str()));
}

int SysRemoveFile(const TFolder& folder, const std::string& name) {
    return ErrorOf(::unlinkat(Fd(folder), name.c_str(), 0));
}

int SysRemoveChildFolder(const TFolder& parent, const std::string& name, TFolder& child) {
    child.Close();
    return ErrorOf(::unlinkat(Fd(parent), name.c_str(), AT_REMOVEDIR));
}

int SysRenameChildFolder(const TFolder& parent, const std::string& from, TFolder& child, const std::string& to) {
    // Never over a folder that took the new name meanwhile.
    int code = ErrorOf(::renameat2(Fd(parent), from.c_str(), Fd(parent), to.c_str(), RENAME_NOREPLACE));
    if (code == EINVAL || code == ENOSYS) {
        // A file system that knows no RENAME_NOREPLACE (FUSE ones).
        if (::faccessat(Fd(parent), to.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
        code = ErrorOf(::renameat(Fd(parent), from.c_str(), Fd(parent), to.c_str()));
    }
    if (code == 0) child.Renamed(parent.PathOf(to));
    return code;
}

int SysFlushFolder(const TFolder& folder) {
    const int code = ErrorOf(::fsync(Fd(folder)));
    // A file system that cannot flush a folder on request writes its
    // entries its own way: nothing to wait for.
    return code == EINVAL || code == ENOSYS ? 0 : code;
}

bool SysFlushesFolders() {
    return true;
}

int SysCheckRemovableIn(const TFolder& folder) {
    return ErrorOf(::faccessat(Fd(folder), ".", W_OK | X_OK, 0));
}

int SysCheckFolderTakesFiles(const TFolder& folder, const std::string& relative) {
    const size_t slash = relative.find_last_of('/');
    const std::string holder = slash == std::string::npos ? "." : relative.substr(0, slash);
    return ErrorOf(::faccessat(Fd(folder), holder.c_str(), W_OK | X_OK, 0));
}

int SysFlushFileSystemOf(const TFolder& folder) {
    // Reports a write that failed in the background since the folder was
    // opened, as a file's flush would.
    return ErrorOf(::syncfs(Fd(folder)));
}

bool SysFlushEachFileIn(const TFolder& folder) {
    constexpr decltype(statfs::f_type) kFuse = 0x65735546;
    struct statfs info {};
    return ::fstatfs(Fd(folder), &info) != 0 || info.f_type == kFuse;
}

size_t SysLongestPath() {
    return SIZE_MAX;
}

size_t SysPathLength(const std::string& path) {
    return path.size();
}

int64_t SysFileClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

int64_t SysStampMargin(const TFolder& folder) {
    // ext4, XFS, btrfs, tmpfs and the like take their times from the
    // kernel's clock, which ticks every 1 to 10 ms.
    constexpr decltype(statfs::f_type) kOwnClock[] = {0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0x2FC12FC1};
    constexpr int64_t kMillisecond = 1000000;
    struct statfs info {};
    if (::fstatfs(Fd(folder), &info) == 0)
        for (const auto type : kOwnClock)
            if (info.f_type == type) return 50 * kMillisecond;
    return 3000 * kMillisecond;
}

bool SysIsMissing(int code) {
    return code == ENOENT;
}

bool SysIsLink(int code) {
    return code == ELOOP || code == EMLINK || code == ENOTDIR;
}

// How link() says that the file system has no hard links: EPERM on FAT and
// exFAT (the kernel's drivers, fusefat and exfat-fuse alike), EOPNOTSUPP
// where one says so outright, ENOSYS from a FUSE file system without a link
// operation. Others (EEXIST, ENOENT, EACCES, EXDEV) are failures of their own.
bool SysNoHardLinks(int code, const TFolder&) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP || code == ENOSYS;
}

int SysNotRegularFile() {
    return kNotRegularFile;
}

int SysNameTooLong() {
    return ENAMETOOLONG;
}

int SysCrossDevice() {
    return EXDEV;
}

int SysDiskFull() {
    return ENOSPC;
}

bool SysDurableCreate() {
    return false;
}

struct TFolderLock::State {
    TSystemFile folder;
};

TFolderLock::TFolderLock(const std::string& folder, bool /*lookOnly: flock changes nothing*/)
    : FState(std::make_unique<State>()) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    FState->folder = TSystemFile(fd);
    // Without waiting: a lock held elsewhere is a busy folder, not a wait.
    FBusy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

TFolderLock::~TFolderLock() = default;
TFolderLock::TFolderLock(TFolderLock&&) noexcept = default;
TFolderLock& TFolderLock::operator=(TFolderLock&&) noexcept = default;
