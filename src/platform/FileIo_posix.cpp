#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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
    const std::string native = NativePath(path);
    char* real = ::realpath(native.c_str(), nullptr);
    if (!real) return native;
    std::string resolved = real;
    ::free(real);
    return resolved;
}

// Opens the file for writing without changing it; `target` becomes the file
// a replacement goes to. A symbolic link is followed to where it leads; any
// other file is opened without following links, so that it is known to be
// no link itself. A folder refuses to open for writing (EISDIR).
FileDescriptor OpenForWriting(const std::string& path, std::string& target) {
    target = NativePath(path);
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid() && (errno == ELOOP || errno == EMLINK)) {
        target = ResolveLinks(path);
        fd = FileDescriptor(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    }
    return fd;
}

// A short name of its own in the file's folder: a name built on the
// file's would fail for a frame whose name is already as long as allowed.
std::string TemporaryPathBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return FolderOf(path) + "/.olvtmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

// The program's paths use "\" as the separator, as on Windows; here the
// file system wants "/".
std::string NativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

std::string SystemErrorText(int code) {
    std::string text = std::strerror(code);
    return TrimErrorText(text);
}

uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes) {
    FileDescriptor fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) ThrowOpenError(path, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) ThrowOpenError(path, errno);
    if (S_ISDIR(info.st_mode)) ThrowOpenError(path, EISDIR);
    const auto size = static_cast<uint64_t>(info.st_size);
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

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(NativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void CheckFileWritable(const std::string& path) {
    std::string target;
    const FileDescriptor fd = OpenForWriting(path, target);
    if (!fd.Valid()) ThrowCreateError(path, errno);
    // The replacement is created beside the file: the folder must take it.
    if (::access(FolderOf(target).c_str(), W_OK) != 0) ThrowCreateError(path, errno);
}

namespace {

// A replaced file kept for later content, under a temporary name.
struct Spare {
    std::string path;
    FileDescriptor file{-1};
    uint64_t size = 0;
    mode_t mode = 0;  // rights, 07777 bits
};

// More than the workers of a run can use at once; the rest are let go.
constexpr size_t kMaxSpares = 32;

// Swaps the two names in one step. False where the system or file system
// cannot (the caller then renames).
bool ExchangeNames(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

// Starts writing the new content of a swapped-in spare to the disk, as file
// systems do on their own when a rename replaces a file: a power cut soon
// after then finds the frame's new content, not the spare's old blocks
// (another frame's old picture). It does not wait.
void StartWriteBack(int fd) {
#ifdef __linux__
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

}  // namespace

// The replaced file stays open here until the object goes: its space is
// freed when the last descriptor on it is closed. Where the new content
// was written into a spare, its writing to the disk is started here too.
struct TReplacedFile::Held {
    explicit Held(FileDescriptor replaced, FileDescriptor newContent = FileDescriptor(-1))
        : old(std::move(replaced)), written(std::move(newContent)) {}
    ~Held() {
        if (written.Valid()) StartWriteBack(written.Get());
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    FileDescriptor old;
    FileDescriptor written;
};

TReplacedFile::TReplacedFile() = default;
TReplacedFile::TReplacedFile(std::unique_ptr<Held> held) : FHeld(std::move(held)) {}
TReplacedFile::TReplacedFile(TReplacedFile&&) noexcept = default;
TReplacedFile& TReplacedFile::operator=(TReplacedFile&&) noexcept = default;
TReplacedFile::~TReplacedFile() = default;

bool TReplacedFile::FreesSpace() const {
    return FHeld && FHeld->old.Valid();
}

struct TSpareFiles::State {
    std::mutex lock;
    std::vector<Spare> kept;

    // A spare in `folder`, if one is kept.
    bool Take(const std::string& folder, Spare& spare) {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (FolderOf(it->path) != folder) continue;
            spare = std::move(*it);
            kept.erase(it);
            return true;
        }
        return false;
    }

    void Keep(Spare spare) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (kept.size() < kMaxSpares) {
                kept.push_back(std::move(spare));
                return;
            }
        }
        ::unlink(spare.path.c_str());
    }

    ~State() {
        for (const Spare& spare : kept) ::unlink(spare.path.c_str());
    }
};

TSpareFiles::TSpareFiles() : FState(std::make_unique<State>()) {}
TSpareFiles::~TSpareFiles() = default;

struct TFileReplacement::State {
    std::string path;       // as the program names it, for messages
    std::string target;     // where the new content goes, links followed
    std::string temporary;  // beside the target
    FileDescriptor old{-1};
    FileDescriptor file{-1};
    TSpareFiles* spares = nullptr;
    uint64_t spareSize = 0;  // bytes the temporary file held before
    uint64_t written = 0;

    // Closes and removes the temporary file; nothing of it stays behind.
    void Discard() {
        if (temporary.empty()) return;
        if (file.Valid()) ::close(file.Release());
        ::unlink(temporary.c_str());
        temporary.clear();
    }
};

TFileReplacement::TFileReplacement(const std::string& path, TSpareFiles* spares)
    : FState(std::make_unique<State>()) {
    State& s = *FState;
    s.path = path;
    // A read-only file stays as it is, although renaming over it would
    // work. The file stays open to the end, so that its space is freed only
    // when the replaced content is let go.
    s.old = OpenForWriting(path, s.target);
    if (!s.old.Valid() && errno != ENOENT) ThrowCreateError(path, errno);
    struct stat original {};
    const bool exists = s.old.Valid();
    if (exists && ::fstat(s.old.Get(), &original) != 0) ThrowCreateError(path, errno);
    const mode_t mode = exists ? (original.st_mode & 07777) : 0666;
    Spare spare;
    if (exists && spares && spares->Get().Take(FolderOf(s.target), spare)) {
        s.spares = spares;
        s.temporary = spare.path;
        s.file = std::move(spare.file);
        s.spareSize = spare.size;
        if (::lseek(s.file.Get(), 0, SEEK_SET) != 0) {
            const int code = errno;
            s.Discard();
            ThrowCreateError(path, code);
        }
        if (spare.mode != mode) (void)::fchmod(s.file.Get(), mode);
        return;
    }
    const std::string temporary = TemporaryPathBeside(s.target);
    s.file = FileDescriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!s.file.Valid()) ThrowCreateError(path, errno);
    s.temporary = temporary;
    if (exists) {
        (void)::fchmod(s.file.Get(), mode);  // the umask must not narrow the frame's rights
        s.spares = spares;
    }
}

TFileReplacement::~TFileReplacement() {
    FState->Discard();
}

void TFileReplacement::Write(std::span<const uint8_t> bytes) {
    State& s = *FState;
    if (!s.file.Valid() || !WriteAll(s.file.Get(), bytes.data(), bytes.size())) {
        s.Discard();
        throw EWriteError();
    }
    s.written += bytes.size();
}

TReplacedFile TFileReplacement::Commit() {
    State& s = *FState;
    const bool shrink = s.spareSize > s.written;
    if (!s.file.Valid() || (shrink && ::ftruncate(s.file.Get(), static_cast<off_t>(s.written)) != 0)) {
        s.Discard();
        throw EWriteError();
    }
    // With spares the names are swapped, and the replaced content stays,
    // under the temporary name, for the next frame to be written into.
    const bool exchanged = s.spares && ExchangeNames(s.temporary, s.target);
    if (!exchanged) {
        if (::close(s.file.Release()) != 0) {
            s.Discard();
            throw EWriteError();
        }
        if (::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
            const int code = errno;
            s.Discard();
            ThrowCreateError(s.path, code);
        }
        s.temporary.clear();
        return TReplacedFile(std::make_unique<TReplacedFile::Held>(FileDescriptor(s.old.Release())));
    }
    auto held = std::make_unique<TReplacedFile::Held>(FileDescriptor(-1), FileDescriptor(s.file.Release()));
    static const uid_t user = ::geteuid();
    struct stat info {};
    if (::fstat(s.old.Get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == user) {
        s.spares->Get().Keep(
            Spare{s.temporary, std::move(s.old), static_cast<uint64_t>(info.st_size), info.st_mode & 07777});
    } else {
        // Still reachable under other names: it must keep its content, and
        // letting it go frees nothing.
        ::unlink(s.temporary.c_str());
    }
    s.temporary.clear();
    return TReplacedFile(std::move(held));
}

std::string ReplacedFilePath(const std::string& path) {
    return ResolveLinks(path);
}

std::vector<std::string> ReplacedFilePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> replaced;
    replaced.reserve(paths.size());
    std::string folder, realFolder;  // the last folder looked up
    for (const std::string& path : paths) {
        const std::string native = NativePath(path);
        struct stat info {};
        const size_t slash = native.find_last_of('/');
        if (slash == std::string::npos || ::lstat(native.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            replaced.push_back(ResolveLinks(path));
            continue;
        }
        // Not a link: where its folder really is, and its own name.
        if (native.compare(0, slash, folder) != 0 || folder.size() != slash) {
            folder = native.substr(0, slash);
            realFolder = ResolveLinks(folder.empty() ? "/" : folder);
        }
        replaced.push_back((realFolder == "/" ? "" : realFolder) + native.substr(slash));
    }
    return replaced;
}

std::string MatchFileNameCase(const std::string& folder, const std::string& name) {
    const std::string exact = folder + name;
    if (FileExists(exact)) return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : NativePath(folder).c_str()), ::closedir);
    if (!dir) return exact;
    while (dirent* entry = ::readdir(dir.get())) {
        if (SameText(entry->d_name, name) && FileExists(folder + entry->d_name)) return folder + entry->d_name;
    }
    return exact;
}
