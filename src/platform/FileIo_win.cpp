#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "Exceptions.h"
#include "FileIo.h"
#include "FileIoShared.h"

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : FHandle(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return FHandle; }
    void Reset(HANDLE handle) {
        Close();
        FHandle = handle;
    }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    bool Close() {
        if (FHandle == INVALID_HANDLE_VALUE) return true;
        BOOL closed = CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

private:
    HANDLE FHandle;
};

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

// A short name of its own in the file's folder, so that a frame whose path
// is near the length limit does not fail for a longer temporary name.
std::string TemporaryPathBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const size_t separator = path.find_last_of("\\/:");
    const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    return folder + "~olv" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace

std::string NativePath(const std::string& path) {
    return path;
}

std::string SystemErrorText(int code) {
    char* buffer = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    return TrimErrorText(text);
}

uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes) {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) ThrowOpenError(path, static_cast<int>(GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) ThrowOpenError(path, static_cast<int>(GetLastError()));
    const auto whole = static_cast<uint64_t>(size.QuadPart);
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

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CheckFileWritable(const std::string& path) {
    // Shared with nobody: a file that another program holds open fails here.
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) ThrowCreateError(path, static_cast<int>(GetLastError()));
}

// MoveFileExA cannot replace a file that is held open, so nothing of the
// replaced file is kept here.
struct TReplacedFile::Held {};

TReplacedFile::TReplacedFile() = default;
TReplacedFile::TReplacedFile(std::unique_ptr<Held> held) : FHeld(std::move(held)) {}
TReplacedFile::TReplacedFile(TReplacedFile&&) noexcept = default;
TReplacedFile& TReplacedFile::operator=(TReplacedFile&&) noexcept = default;
TReplacedFile::~TReplacedFile() = default;

bool TReplacedFile::FreesSpace() const {
    return false;
}

// MoveFileExA gives no way to keep the replaced content under another name
// in the same step, so no spares are kept here.
struct TSpareFiles::State {};

TSpareFiles::TSpareFiles() : FState(std::make_unique<State>()) {}
TSpareFiles::~TSpareFiles() = default;

struct TFileReplacement::State {
    std::string path;
    std::string temporary;  // beside the file
    FileHandle file{INVALID_HANDLE_VALUE};

    // Closes and removes the temporary file; nothing of it stays behind.
    void Discard() {
        if (temporary.empty()) return;
        file.Close();
        DeleteFileA(temporary.c_str());
        temporary.clear();
    }
};

TFileReplacement::TFileReplacement(const std::string& path, TSpareFiles* /*spares*/)
    : FState(std::make_unique<State>()) {
    State& s = *FState;
    s.path = path;
    const DWORD original = GetFileAttributesA(path.c_str());
    if (original != INVALID_FILE_ATTRIBUTES) CheckFileWritable(path);
    // The replacement carries the frame's hidden, system and archive marks.
    const DWORD attributes = original == INVALID_FILE_ATTRIBUTES
                                 ? FILE_ATTRIBUTE_NORMAL
                                 : (original & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    const std::string temporary = TemporaryPathBeside(path);
    HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowCreateError(path, static_cast<int>(GetLastError()));
    s.file.Reset(handle);
    s.temporary = temporary;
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
}

TReplacedFile TFileReplacement::Commit() {
    State& s = *FState;
    if (!s.file.Valid() || !s.file.Close()) {
        s.Discard();
        throw EWriteError();
    }
    if (!MoveFileExA(s.temporary.c_str(), s.path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD code = GetLastError();
        s.Discard();
        ThrowCreateError(s.path, static_cast<int>(code));
    }
    s.temporary.clear();
    return TReplacedFile();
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
