// Whole-file reading and replacing, with the failure texts the user sees.
// Portable declarations; FileIo_posix.cpp and FileIo_win.cpp implement them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Reads the whole file; others may read it meanwhile but not write it.
// Fails with "Cannot open file "%s". %s" or "Stream read error".
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// Opens the existing file for writing, shared with nobody, without changing
// it, and closes it again. Fails with "Cannot create file "%s". %s" exactly
// where replacing the file would (read-only, in use, no right to write).
void CheckFileWritable(const std::string& path);

// Reads at most `count` bytes from the start of the file into `bytes` and
// returns the size of the whole file. Opens and fails as ReadWholeFile.
uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes);

// Gives the file the new content in one step: the bytes go to a temporary
// file beside it, which then takes the file's place. On any failure the file
// keeps its old bytes and no temporary file is left behind. A symbolic link
// stays a link and the file it leads to is replaced; a name with hard links
// gets a new file of its own, and its other names keep the old content.
// Fails with "Cannot create file "%s". %s" or "Stream write error".
void ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes);

// The old content of a replaced file, held until this object goes. Where
// the file system frees a replaced file's space slowly (one that discards
// freed blocks at once), a batch lets other threads release it. Empty where
// the platform does not keep it.
class TReplacedFile {
public:
    struct Held;
    TReplacedFile();
    explicit TReplacedFile(std::unique_ptr<Held> held);
    TReplacedFile(TReplacedFile&&) noexcept;
    TReplacedFile& operator=(TReplacedFile&&) noexcept;
    ~TReplacedFile();

    // Whether letting it go frees the replaced content's space, which may
    // wait for the disk.
    bool FreesSpace() const;

private:
    std::unique_ptr<Held> FHeld;
};

// Replaced content that a batch writes later new content into, so that a
// run over many frames frees almost no space: a file system that discards
// freed blocks at once waits for the disk on each file it frees. A replaced
// file is kept only where nothing else can still reach it (no other name,
// owned by the user running the batch). Shared by the threads of a run; the
// files left are removed when the object goes. Keeps nothing on Windows.
class TSpareFiles {
public:
    TSpareFiles();
    ~TSpareFiles();
    TSpareFiles(const TSpareFiles&) = delete;
    TSpareFiles& operator=(const TSpareFiles&) = delete;

    struct State;
    State& Get() { return *FState; }

private:
    std::unique_ptr<State> FState;
};

// ReplaceFileContents in steps, for content written a piece at a time:
// the temporary file is made at once, each Write adds to it, and Commit puts
// it in the file's place. Until Commit the file keeps its old bytes; an
// object dropped uncommitted removes its temporary file.
class TFileReplacement {
public:
    // Fails with "Cannot create file "%s". %s" where replacing would. With
    // `spares`, the temporary file may be one of them, and the replaced
    // content may become one.
    explicit TFileReplacement(const std::string& path, TSpareFiles* spares = nullptr);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Fails with "Stream write error"; the temporary file is then gone.
    void Write(std::span<const uint8_t> bytes);
    // Fails with "Stream write error" or "Cannot create file "%s". %s".
    TReplacedFile Commit();

private:
    struct State;
    std::unique_ptr<State> FState;
};

// The file that ReplaceFileContents replaces for this path: where symbolic
// links lead natively, the path itself on Windows. Two paths with the same
// replaced file are one file.
std::string ReplacedFilePath(const std::string& path);
// ReplacedFilePath of each path, for the frames of one folder: the folder is
// looked up once, not once per frame.
std::vector<std::string> ReplacedFilePaths(const std::vector<std::string>& paths);

// The system's text for an error code, without trailing blanks, line breaks
// or periods (FormatMessageA on Windows, strerror elsewhere).
std::string SystemErrorText(int code);

// Test seam: when set, called with the number of bytes about to be written
// to a temporary file (once per write); it returns how many of them the
// "disk" accepts. It may be called from several threads at once.
using WriteLimitHook = std::function<size_t(size_t requested)>;
void SetWriteLimitHookForTesting(WriteLimitHook hook);

// folder + name, with the name in the letter case that the folder holds it
// in. Windows matches names without regard to case anyway; elsewhere the
// first entry that equals the name ignoring ASCII case is taken.
std::string MatchFileNameCase(const std::string& folder, const std::string& name);

// The path as the operating system wants it. The program's paths use "\" as
// the separator, as Windows does; elsewhere each "\" becomes "/".
std::string NativePath(const std::string& path);
