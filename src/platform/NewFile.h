// New files written a piece at a time, and the failure of one that
// cannot be made.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ContentHash.h"
#include "FolderSteps.h"

// What a new file takes over from the file it replaces: natively its mode,
// owner and group; on Windows its hidden, system and archive marks.
struct NewFileRights {
    bool known = false;
    uint32_t mode = 0, owner = 0, group = 0, attributes = 0;
};
NewFileRights RightsOf(const FileStamp& original);
// The program's own files in a store: readable by the folder's group too
// where the folder is shared with its group.
NewFileRights OwnFileRights(const TFolder& folder);

// A file made anew and written a piece at a time, whose size and content
// hash are known when it is done: a run's staged content and its record.
class TNewFile {
public:
    // Creates `name` in `folder`, which must not exist yet, with the rights
    // `like`. Fails with "Cannot create file "%s". %s" naming `shownPath`,
    // the file the user knows. `durable`: the creation itself is on the
    // disk when the file is closed with a flush (Windows writes such a
    // file through; natively the caller flushes the folder).
    TNewFile(const TFolder& folder, const std::string& name, const NewFileRights& like, const std::string& shownPath,
             bool durable = false);
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    // Fails with "Stream write error".
    void Write(std::span<const uint8_t> bytes);
    // Closes the file; with `flush` its content has reached the disk first.
    // Fails with "Stream write error".
    void Close(bool flush);
    uint64_t Size() const { return FHash.Size(); }
    ContentFingerprint Hash() const { return FHash.Value(); }

private:
    struct State;
    std::unique_ptr<State> FState;
    TContentHash FHash;
    std::string FPath;  // for the disk recorder
    bool FDurable;
};

// Fails with "Cannot create file "%s". %s": the path, then the system's
// text for the error code.
[[noreturn]] void ThrowCreateError(const std::string& path, int code);
