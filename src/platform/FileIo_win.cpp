#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Exceptions.h"
#include "FileIo.h"
#include "FileIoShared.h"
#include "ScopedWin.h"

namespace {

bool WriteChunks(HANDLE file, const uint8_t* data, size_t size) {
    while (size > 0) {
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
    const size_t accepted = BytesTheDiskTakes(size);
    return WriteChunks(file, data, accepted) && accepted == size;
}

}  // namespace

std::string SystemErrorText(int code, ErrorTextEnd end) {
    char* buffer = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    return TrimErrorText(text, end);
}

namespace {

// Opens a file on the disk for reading, shared for reading only; returns
// its size.
uint64_t OpenForReading(const std::string& path, AutoCloseHandle& file) {
    file = AutoCloseHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) ThrowOpenError(path, static_cast<int>(GetLastError()));
    // A pipe or a device opened by a frame's name has no content to read
    // (Wine opens a FIFO as a pipe, without waiting for a writer).
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) ThrowNotRegularFile(path);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) ThrowOpenError(path, static_cast<int>(GetLastError()));
    return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace

uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes) {
    AutoCloseHandle file;
    const uint64_t whole = OpenForReading(path, file);
    bytes.resize(static_cast<size_t>(whole < count ? whole : count));
    size_t done = 0;
    while (done < bytes.size()) {
        size_t left = bytes.size() - done;
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(file.Get(), bytes.data() + done, chunk, &got, nullptr)) throw EReadError();
        if (got == 0) break;  // the file shrank meanwhile
        done += got;
    }
    bytes.resize(done);
    return whole;
}

struct TFileReader::State {
    AutoCloseHandle file;
};

TFileReader::TFileReader(const std::string& path) : FState(std::make_unique<State>()) {
    FSize = OpenForReading(path, FState->file);
}

TFileReader::~TFileReader() = default;

size_t TFileReader::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
    if (offset >= FSize) return 0;
    const uint64_t wanted = bytes.size() < FSize - offset ? bytes.size() : FSize - offset;
    size_t done = 0;
    while (done < wanted) {
        const uint64_t at = offset + done;
        const uint64_t left = wanted - done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(FState->file.Get(), bytes.data() + done,
                      left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), &got, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            throw EReadError();
        }
        if (got == 0) break;  // the file shrank meanwhile
        done += got;
    }
    return done;
}

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CheckFileWritable(const std::string& path) {
    // Shared with nobody: a file that another program holds open fails here.
    AutoCloseHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) ThrowCreateError(path, static_cast<int>(GetLastError()));
}

namespace {

// The marks a file's replacement carries: hidden, system and archive.
DWORD CarriedAttributes(const std::string& like) {
    const DWORD original = like.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(like.c_str());
    const DWORD carried = original == INVALID_FILE_ATTRIBUTES
                              ? 0
                              : (original & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    return carried ? carried : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

struct TNewFile::State {
    AutoCloseHandle file;
};

TNewFile::TNewFile(const std::string& path, const std::string& like, const std::string& shownPath)
    : FState(std::make_unique<State>()), FPath(path) {
    CountStep();
    FState->file.Reset(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, CarriedAttributes(like), nullptr));
    if (!FState->file.Valid()) ThrowCreateError(shownPath, static_cast<int>(GetLastError()));
    RecordDiskChange({.change = DiskChange::CreateFile, .path = path});
}

TNewFile::~TNewFile() = default;

bool TNewFile::Append(State& state, std::span<const uint8_t> bytes) {
    return state.file.Valid() && WriteAll(state.file.Get(), bytes.data(), bytes.size());
}

void TNewFile::Close(bool flush) {
    if (!FState->file.Valid()) throw EWriteError();
    const bool flushed = !flush || FlushFileBuffers(FState->file.Get());
    if (flush && flushed) RecordDiskChange({.change = DiskChange::FlushFile, .path = FPath});
    if (!FState->file.Close() || !flushed) throw EWriteError();
}

namespace {

int ErrorOf(BOOL done) {
    return done ? 0 : static_cast<int>(GetLastError());
}

}  // namespace

int CreateFolder(const std::string& path, bool hidden) {
    CountStep();
    if (!CreateDirectoryA(path.c_str(), nullptr)) return static_cast<int>(GetLastError());
    RecordDiskChange({.change = DiskChange::MakeFolder, .path = path});
    if (!hidden || SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN)) return 0;
    const int code = static_cast<int>(GetLastError());
    // Wine on a file system that keeps no marks (FAT through FUSE) cannot
    // set one, but shows a name with a leading "." hidden all the same.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) ? 0 : code;
}

int RemoveFile(const std::string& path) {
    CountStep();
    const int code = ErrorOf(DeleteFileA(path.c_str()));
    if (code == 0) RecordDiskChange({.change = DiskChange::RemoveFile, .path = path});
    return code == ERROR_FILE_NOT_FOUND ? 0 : code;
}

int RemoveEmptyFolder(const std::string& path) {
    CountStep();
    const int code = ErrorOf(RemoveDirectoryA(path.c_str()));
    if (code == 0) RecordDiskChange({.change = DiskChange::RemoveFolder, .path = path});
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : code;
}

int RenameReplacing(const std::string& from, const std::string& to) {
    CountStep();
    const int code = ErrorOf(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    if (code == 0) RecordDiskChange({.change = DiskChange::Rename, .path = from, .to = to, .durable = true});
    return code;
}

int RenameFolder(const std::string& from, const std::string& to) {
    CountStep();
    // MOVEFILE_REPLACE_EXISTING is not for folders.
    const int code = ErrorOf(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
    if (code == 0) RecordDiskChange({.change = DiskChange::Rename, .path = from, .to = to, .durable = true});
    return code;
}

int LinkFile(const std::string& existing, const std::string& link) {
    CountStep();
    const int code = ErrorOf(CreateHardLinkA(link.c_str(), existing.c_str(), nullptr));
    if (code == 0) RecordDiskChange({.change = DiskChange::Link, .path = existing, .to = link});
    return code;
}

namespace {

// How CreateHardLinkA says that the volume has no hard links: FAT32 and
// some shares. Wine on a Unix file system without them turns link()'s
// EPERM into ERROR_ACCESS_DENIED, which counts only where the volume does
// not say it has hard links: on NTFS it is a real denial.
bool NoHardLinks(int code, const std::string& path) {
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED) return true;
    if (code != ERROR_ACCESS_DENIED) return false;
    char root[MAX_PATH];
    DWORD flags = 0;
    return !GetVolumePathNameA(path.c_str(), root, MAX_PATH) ||
           !GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
           !(flags & FILE_SUPPORTS_HARD_LINKS);
}

// A new file `copy` with the bytes and marks of `existing`, on the disk
// before it counts as made. A copy cut short is removed again.
int CopyFlushed(const std::string& existing, const std::string& copy) {
    const AutoCloseHandle from(CreateFileA(existing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!from.Valid()) return static_cast<int>(GetLastError());
    CountStep();
    AutoCloseHandle to(
        CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, CarriedAttributes(existing), nullptr));
    if (!to.Valid()) return static_cast<int>(GetLastError());
    RecordDiskChange({.change = DiskChange::CreateFile, .path = copy});
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t written = 0;
    int code = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            code = static_cast<int>(GetLastError());
            break;
        }
        if (got == 0) break;
        CountStep();
        SetLastError(ERROR_SUCCESS);
        if (!WriteAll(to.Get(), buffer.data(), got)) {
            // A write that takes nothing: a full disk.
            code = GetLastError() != ERROR_SUCCESS ? static_cast<int>(GetLastError()) : ERROR_DISK_FULL;
            break;
        }
        RecordDiskChange(
            {.change = DiskChange::Write, .path = copy, .offset = written, .bytes = std::span(buffer.data(), got)});
        written += got;
    }
    if (code == 0 && !FlushFileBuffers(to.Get())) code = static_cast<int>(GetLastError());
    if (code == 0) RecordDiskChange({.change = DiskChange::FlushFile, .path = copy});
    if (!to.Close() && code == 0) code = static_cast<int>(GetLastError());
    if (code != 0) RemoveFile(copy);
    return code;
}

}  // namespace

int KeepCopy(const std::string& existing, const std::string& copy) {
    const int code = LinkFile(existing, copy);
    return code != 0 && NoHardLinks(code, existing) ? CopyFlushed(existing, copy) : code;
}

// Without hard links two moves do it, as natively, rather than ReplaceFileA:
// each is written through before the next (FlushFolder waits for nothing
// here), the crash tests can stop between them, and a rollback meets the
// same states on both systems.
int ReplaceKeeping(const std::string& to, const std::string& incoming, const std::string& keepAs) {
    if (const int code = LinkFile(to, keepAs)) {
        if (!NoHardLinks(code, to)) return code;
        // Until the second move `to` is missing, and a rollback puts keepAs back.
        CountStep();
        if (!MoveFileExA(to.c_str(), keepAs.c_str(), MOVEFILE_WRITE_THROUGH)) return static_cast<int>(GetLastError());
        RecordDiskChange({.change = DiskChange::Rename, .path = to, .to = keepAs, .durable = true});
    }
    return RenameReplacing(incoming, to);
}

// Nothing reaches the disk here, so nothing is told to the disk recorder.
int FlushFolder(const std::string&) {
    return 0;  // MOVEFILE_WRITE_THROUGH already waited for each move
}

bool FlushEachFileIn(const std::string&) {
    return true;
}

int FlushFileSystemOf(const std::string&) {
    return 0;  // each staged file was flushed as it was closed
}

struct TFolderLock::State {
    AutoCloseHandle file;
};

TFolderLock::TFolderLock(const std::string& folder, bool lookOnly) : FState(std::make_unique<State>()) {
    const std::string path = folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + ".olvastra-lock";
    FState->file.Reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   lookOnly ? OPEN_EXISTING : OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    FBusy = !FState->file.Valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

TFolderLock::~TFolderLock() = default;
TFolderLock::TFolderLock(TFolderLock&&) noexcept = default;
TFolderLock& TFolderLock::operator=(TFolderLock&&) noexcept = default;

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

EntryType EntryTypeOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryType::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryType::Other;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryType::PlainFolder : EntryType::PlainFile;
}

int CheckRemovableIn(const std::string& folder) {
    // The right to delete what the folder holds, asked of the folder itself.
    AutoCloseHandle handle(CreateFileA(folder.c_str(), FILE_DELETE_CHILD,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return handle.Valid() ? 0 : static_cast<int>(GetLastError());
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry{};
    const ScopedFind find(FindFirstFileA((path + "\\*").c_str(), &entry));
    if (!find) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find.Get(), &entry));
    return names;
}

std::optional<FolderIdentity> FolderIdentityOf(const std::string& folder) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder. Asking no access and
    // sharing everything, it opens also where a run holds the folder.
    const AutoCloseHandle handle(CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || !GetFileInformationByHandle(handle.Get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FolderIdentity{info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// MoveFileExA replaces a link itself, never what it leads to.
std::string ReplacedFilePath(const std::string& path) {
    return path;
}

std::vector<std::string> ReplacedFilePaths(const std::vector<std::string>& paths) {
    return paths;
}

std::string MatchFileNameCase(const std::string& folder, const std::string& name) {
    return folder + name;
}
