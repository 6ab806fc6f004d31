// New files written a piece at a time, and the failure of one that
// cannot be made.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ContentHash.h"

// A file made anew and written a piece at a time, whose size and content
// hash are known when it is done: a run's staged content and its record.
class TNewFile {
public:
    // Creates `path`, which must not exist yet. It takes the rights (and on
    // Windows the hidden, system and archive marks) of the file at `like`,
    // where there is one. Fails with "Cannot create file "%s". %s" naming
    // `shownPath`, the file the user knows.
    TNewFile(const std::string& path, const std::string& like, const std::string& shownPath);
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    // Fails with "Stream write error".
    void Write(std::span<const uint8_t> bytes);
    // Closes the file; with `flush` its content has reached the disk first.
    // Fails with "Stream write error".
    void Close(bool flush);
    uint64_t Size() const { return FHash.Size(); }
    uint64_t Hash() const { return FHash.Value(); }

private:
    struct State;
    // The platform's own write of all the bytes; false on any failure.
    static bool Append(State& state, std::span<const uint8_t> bytes);

    std::unique_ptr<State> FState;
    TContentHash FHash;
    std::string FPath;  // for the disk recorder
};

// Fails with "Cannot create file "%s". %s": the path, then the system's
// text for the error code.
[[noreturn]] void ThrowCreateError(const std::string& path, int code);
