#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AnsiText.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "FileIoShared.h"

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : FFd(fd) {}
    ~FileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : FFd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (FFd >= 0) ::close(FFd);
            FFd = other.Release();
        }
        return *this;
    }
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() {
        int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

// Writes all bytes, going on after short writes; false on a failure or when
// the file system takes nothing more (full disk).
bool WriteChunks(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    const size_t accepted = BytesTheDiskTakes(size);
    if (!WriteChunks(fd, data, accepted)) return false;
    if (accepted == size) return true;
    errno = ENOSPC;
    return false;
}

// The folder part of a path, "." when it has none.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A symbolic link keeps pointing at the frame: the replacement goes where
// the link leads, not over the link itself.
std::string ResolveLinks(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string resolved = real;
    ::free(real);
    return resolved;
}

// Opens the file for writing without changing it; `target` becomes the file
// a replacement goes to. A symbolic link is followed to where it leads; any
// other file is opened without following links, so that it is known to be
// no link itself. A folder refuses to open for writing (EISDIR).
FileDescriptor OpenForWriting(const std::string& path, std::string& target) {
    target = path;
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid() && (errno == ELOOP || errno == EMLINK)) {
        target = ResolveLinks(path);
        fd = FileDescriptor(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    }
    return fd;
}

}  // namespace

std::string SystemErrorText(int code, ErrorTextEnd end) {
    return TrimErrorText(std::strerror(code), end);
}

namespace {

// Opens a regular file for reading; returns its size.
uint64_t OpenForReading(const std::string& path, FileDescriptor& fd) {
    // A FIFO would wait for a writer forever, a socket does not open and a
    // device may act on being opened: none of them is opened. O_NONBLOCK
    // keeps one that takes the name meanwhile from waiting; fstat refuses it.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) ThrowNotRegularFile(path);
    fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) ThrowOpenError(path, errno);
    if (::fstat(fd.Get(), &info) != 0) ThrowOpenError(path, errno);
    if (S_ISDIR(info.st_mode)) ThrowOpenError(path, EISDIR);
    if (!S_ISREG(info.st_mode)) ThrowNotRegularFile(path);
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace

uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes) {
    FileDescriptor fd(-1);
    const uint64_t size = OpenForReading(path, fd);
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(count, size)));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EReadError();
        if (got == 0) break;  // the file shrank meanwhile
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return size;
}

struct TFileReader::State {
    FileDescriptor fd{-1};
};

TFileReader::TFileReader(const std::string& path) : FState(std::make_unique<State>()) {
    FSize = OpenForReading(path, FState->fd);
}

TFileReader::~TFileReader() = default;

size_t TFileReader::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
    if (offset >= FSize) return 0;
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(bytes.size(), FSize - offset));
    size_t done = 0;
    while (done < wanted) {
        const ssize_t got =
            ::pread(FState->fd.Get(), bytes.data() + done, wanted - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EReadError();
        if (got == 0) break;  // the file shrank meanwhile
        done += static_cast<size_t>(got);
    }
    return done;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void CheckFileWritable(const std::string& path) {
    std::string target;
    const FileDescriptor fd = OpenForWriting(path, target);
    if (!fd.Valid()) ThrowCreateError(path, errno);
    // The replacement is created beside the file: the folder must take it.
    if (::access(FolderOf(target).c_str(), W_OK) != 0) ThrowCreateError(path, errno);
    // A run keeps the old content as a second name in the folder's undo
    // store, which a file on another file system (through a link) cannot have.
    struct stat file {
    }, folder{};
    if (target != path && ::fstat(fd.Get(), &file) == 0 && ::stat(FolderOf(path).c_str(), &folder) == 0 &&
        file.st_dev != folder.st_dev)
        ThrowCreateError(path, EXDEV);
}

struct TNewFile::State {
    FileDescriptor file{-1};
};

TNewFile::TNewFile(const std::string& path, const std::string& like, const std::string& shownPath)
    : FState(std::make_unique<State>()), FPath(path) {
    struct stat original {};
    const bool copyRights = !like.empty() && ::stat(like.c_str(), &original) == 0;
    const mode_t mode = copyRights ? (original.st_mode & 07777) : 0666;
    CountStep();
    // Without setuid and setgid bits until the owner and group are given.
    FState->file = FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
    if (!FState->file.Valid()) ThrowCreateError(shownPath, errno);
    RecordDiskChange({.change = DiskChange::CreateFile, .path = path});
    if (!copyRights) return;
    // The owner and group too, where this process may give them: root may,
    // a user may give a group of their own. Where it may not, the file is
    // the user's, and a setuid or setgid bit would lend the user's rights:
    // that bit goes.
    const int fd = FState->file.Get();
    mode_t rights = mode;
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
        struct stat made {};
        const bool known = ::fstat(fd, &made) == 0;
        if (!known || made.st_uid != original.st_uid) rights &= ~static_cast<mode_t>(S_ISUID);
        if (!known || made.st_gid != original.st_gid) rights &= ~static_cast<mode_t>(S_ISGID);
    }
    // After fchown, which drops those bits; and the umask must not narrow
    // the rights the replaced file had.
    (void)::fchmod(fd, rights);
}

TNewFile::~TNewFile() = default;

bool TNewFile::Append(State& state, std::span<const uint8_t> bytes) {
    return state.file.Valid() && WriteAll(state.file.Get(), bytes.data(), bytes.size());
}

void TNewFile::Close(bool flush) {
    if (!FState->file.Valid()) throw EWriteError();
    // fdatasync: the data and the size, which is all a reader needs back.
    const bool flushed = !flush || ::fdatasync(FState->file.Get()) == 0;
    if (flush && flushed) RecordDiskChange({.change = DiskChange::FlushFile, .path = FPath});
    if (::close(FState->file.Release()) != 0 || !flushed) throw EWriteError();
}

namespace {

int ErrorOf(int result) {
    return result == 0 ? 0 : errno;
}

}  // namespace

int CreateFolder(const std::string& path, bool /*hidden: a leading "." hides it here*/) {
    CountStep();
    const int code = ErrorOf(::mkdir(path.c_str(), 0777));
    if (code == 0) RecordDiskChange({.change = DiskChange::MakeFolder, .path = path});
    return code;
}

int RemoveFile(const std::string& path) {
    CountStep();
    const int code = ErrorOf(::unlink(path.c_str()));
    if (code == 0) RecordDiskChange({.change = DiskChange::RemoveFile, .path = path});
    return code == ENOENT ? 0 : code;
}

int RemoveEmptyFolder(const std::string& path) {
    CountStep();
    const int code = ErrorOf(::rmdir(path.c_str()));
    if (code == 0) RecordDiskChange({.change = DiskChange::RemoveFolder, .path = path});
    return code == ENOENT ? 0 : code;
}

int RenameReplacing(const std::string& from, const std::string& to) {
    CountStep();
    const int code = ErrorOf(::rename(from.c_str(), to.c_str()));
    if (code == 0) RecordDiskChange({.change = DiskChange::Rename, .path = from, .to = to});
    return code;
}

int RenameFolder(const std::string& from, const std::string& to) {
    return RenameReplacing(from, to);
}

int LinkFile(const std::string& existing, const std::string& link) {
    CountStep();
    const int code = ErrorOf(::link(existing.c_str(), link.c_str()));
    if (code == 0) RecordDiskChange({.change = DiskChange::Link, .path = existing, .to = link});
    return code;
}

namespace {

// How link() says that the file system has no hard links: EPERM on FAT and
// exFAT (the kernel's drivers, fusefat and exfat-fuse alike), EOPNOTSUPP
// where one says so outright, ENOSYS from a FUSE file system without a link
// operation. Others (EEXIST, ENOENT, EACCES, EXDEV) are failures of their own.
bool NoHardLinks(int code) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP || code == ENOSYS;
}

// A new file `copy` with the bytes of `existing`, on the disk before it
// counts as made. A copy cut short is removed again.
int CopyFlushed(const std::string& existing, const std::string& copy) {
    const FileDescriptor from(::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!from.Valid() || ::fstat(from.Get(), &info) != 0) return errno;
    const mode_t mode = info.st_mode & 07777;
    CountStep();
    FileDescriptor to(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!to.Valid()) return errno;
    RecordDiskChange({.change = DiskChange::CreateFile, .path = copy});
    (void)::fchmod(to.Get(), mode);  // past the umask, where the file system keeps rights at all
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t written = 0;
    int code = 0;
    for (;;) {
        const ssize_t got = ::read(from.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            code = got < 0 ? errno : 0;
            break;
        }
        CountStep();
        errno = 0;
        if (!WriteAll(to.Get(), buffer.data(), static_cast<size_t>(got))) {
            code = errno != 0 ? errno : ENOSPC;  // a write that takes nothing: a full disk
            break;
        }
        RecordDiskChange({.change = DiskChange::Write,
                          .path = copy,
                          .offset = written,
                          .bytes = std::span(buffer.data(), static_cast<size_t>(got))});
        written += static_cast<uint64_t>(got);
    }
    if (code == 0 && ::fsync(to.Get()) != 0) code = errno;
    if (code == 0) RecordDiskChange({.change = DiskChange::FlushFile, .path = copy});
    if (::close(to.Release()) != 0 && code == 0) code = errno;
    if (code != 0) RemoveFile(copy);
    return code;
}

}  // namespace

int KeepCopy(const std::string& existing, const std::string& copy) {
    const int code = LinkFile(existing, copy);
    return NoHardLinks(code) ? CopyFlushed(existing, copy) : code;
}

int ReplaceKeeping(const std::string& to, const std::string& incoming, const std::string& keepAs) {
    if (const int code = LinkFile(to, keepAs)) {
        if (!NoHardLinks(code)) return code;
        // Without hard links the old content moves aside first; until the
        // second rename `to` is missing, and a rollback puts keepAs back.
        if (const int moved = RenameReplacing(to, keepAs)) return moved;
    }
    return RenameReplacing(incoming, to);
}

int FlushFolder(const std::string& path) {
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) return errno;
    const int code = ErrorOf(::fsync(folder.Get()));
    if (code == 0) RecordDiskChange({.change = DiskChange::FlushFolder, .path = path});
    // A file system that cannot flush a folder on request writes its
    // entries its own way: nothing to wait for.
    return code == EINVAL || code == ENOSYS ? 0 : code;
}

bool FlushEachFileIn(const std::string& folder) {
    constexpr decltype(statfs::f_type) kFuse = 0x65735546;
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) != 0 || info.f_type == kFuse;
}

int FlushFileSystemOf(const std::string& folder) {
    const FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.Valid()) return errno;
    // Reports a write that failed in the background since the folder was
    // opened, as a file's flush would.
    const int code = ErrorOf(::syncfs(handle.Get()));
    if (code == 0) RecordDiskChange({.change = DiskChange::FlushAll, .path = folder});
    return code;
}

struct TFolderLock::State {
    FileDescriptor folder{-1};
};

TFolderLock::TFolderLock(const std::string& folder, bool /*lookOnly: flock changes nothing*/)
    : FState(std::make_unique<State>()) {
    FState->folder = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FState->folder.Valid()) return;
    // Without waiting: a lock held elsewhere is a busy folder, not a wait.
    FBusy = ::flock(FState->folder.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

TFolderLock::~TFolderLock() = default;
TFolderLock::TFolderLock(TFolderLock&&) noexcept = default;
TFolderLock& TFolderLock::operator=(TFolderLock&&) noexcept = default;

bool FolderExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

EntryType EntryTypeOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return EntryType::Missing;
    if (S_ISREG(info.st_mode)) return EntryType::PlainFile;
    return S_ISDIR(info.st_mode) ? EntryType::PlainFolder : EntryType::Other;
}

int CheckRemovableIn(const std::string& folder) {
    return ErrorOf(::access(folder.c_str(), W_OK | X_OK));
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // In name order, as Windows gives them, so that both behave alike.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<FolderIdentity> FolderIdentityOf(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::string ReplacedFilePath(const std::string& path) {
    return ResolveLinks(path);
}

std::vector<std::string> ReplacedFilePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> replaced;
    replaced.reserve(paths.size());
    std::string folder, realFolder;  // the last folder looked up
    for (const std::string& path : paths) {
        struct stat info {};
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || ::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            replaced.push_back(ResolveLinks(path));
            continue;
        }
        // Not a link: where its folder really is, and its own name.
        if (path.compare(0, slash, folder) != 0 || folder.size() != slash) {
            folder = path.substr(0, slash);
            realFolder = ResolveLinks(folder.empty() ? "/" : folder);
        }
        replaced.push_back((realFolder == "/" ? "" : realFolder) + path.substr(slash));
    }
    return replaced;
}

std::string MatchFileNameCase(const std::string& folder, const std::string& name) {
    const std::string exact = folder + name;
    if (FileExists(exact)) return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return exact;
    while (dirent* entry = ::readdir(dir.get())) {
        if (SameText(entry->d_name, name) && FileExists(folder + entry->d_name)) return folder + entry->d_name;
    }
    return exact;
}
