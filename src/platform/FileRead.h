// Reading files, and the checks a run makes before it writes: whole or a
// piece at a time, with the failure texts the user sees.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    uint64_t Size() const { return FSize; }
    // Fills `bytes` from `offset`; returns fewer only where the file ends.
    // Fails with "Stream read error".
    size_t ReadAt(uint64_t offset, std::span<uint8_t> bytes);

private:
    struct State;
    std::unique_ptr<State> FState;
    uint64_t FSize = 0;
};

// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// Opens the existing file for writing, shared with nobody, without changing
// it, and closes it again. Fails with "Cannot create file "%s". %s" exactly
// where replacing the file would (read-only, in use, no right to write, or,
// natively, a link to a file on another file system than the path's folder).
void CheckFileWritable(const std::string& path);

// Reads at most `count` bytes from the start of the file into `bytes` and
// returns the size of the whole file. Opens and fails as ReadWholeFile.
uint64_t ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes);

// folder + name, with the name in the letter case that the folder holds it
// in. Windows matches names without regard to case anyway; elsewhere the
// first entry that equals the name ignoring ASCII case is taken.
std::string MatchFileNameCase(const std::string& folder, const std::string& name);
