// Reading files, with the failure texts the user sees: whole or a piece at
// a time, by path or below a folder held open.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FolderSteps.h"

// Reads the whole file; others may read it meanwhile but not write it.
// Fails with "Cannot open file "%s". %s" or "Stream read error".
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// A file read a piece at a time, at any offset: opened and failing as
// ReadWholeFile, and, as there, others may read it meanwhile but not write
// it. Reads stop at the size it had when opened.
class TFileReader {
public:
    explicit TFileReader(const std::string& path);
    // The file at `relative` below `folder`; failures name `shownPath`.
    TFileReader(const TFolder& folder, const std::string& relative, const std::string& shownPath);
    ~TFileReader();
    TFileReader(TFileReader&&) noexcept;
    TFileReader& operator=(TFileReader&&) noexcept;

    // Opened also for writing, shared with nobody, where `alsoForWriting`
    // asks it: 0, or the system's code for why not (read-only, in use, no
    // right to write), in which case it is open for reading only.
    TFileReader(const TFolder& folder, const std::string& relative, const std::string& shownPath, bool alsoForWriting);
    int WriteError() const { return FWriteError; }

    uint64_t Size() const { return FSize; }
    // Fills `bytes` from `offset`; returns fewer only where the file ends.
    // Fails with "Stream read error".
    size_t ReadAt(uint64_t offset, std::span<uint8_t> bytes);

private:
    struct State;
    std::unique_ptr<State> FState;
    uint64_t FSize = 0;
    int FWriteError = 0;
};

// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// Reads at most `count` bytes from the start of the file into `bytes` and
// returns the size of the whole file. Opens and fails as ReadWholeFile.
uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes);
uint64_t ReadFileStartIn(const TFolder& folder, const std::string& name, size_t count, std::vector<uint8_t>& bytes);

// Opens the file at `relative` below `folder` for writing, shared with
// nobody, without changing it, and closes it again. Fails with "Cannot
// create file "%s". %s" (naming `shownPath`) exactly where replacing the
// file would: read-only, in use, no right to write.
void CheckWritableIn(const TFolder& folder, const std::string& relative, const std::string& shownPath);

// Fails as reading a FIFO, socket or device does: "Cannot open file "%s".
// Not a regular file". Only a regular file holds a frame or a list.
[[noreturn]] void ThrowNotRegularFile(const std::string& path);

// 0 where new files may be made in the folder that holds `relative` below
// `folder` (a run's replacement of that file), or the system's error code
// for why not. Windows answers this only when a file is made: 0 there.
int CheckFolderTakesFilesIn(const TFolder& folder, const std::string& relative);

// folder + name, with the name in the letter case that the folder holds it
// in. Windows matches names without regard to case anyway; elsewhere the
// first entry that equals the name ignoring ASCII case is taken.
std::string MatchFileNameCase(const std::string& folder, const std::string& name);
