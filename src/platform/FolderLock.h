// One run or undo at a time in a folder.
#pragma once

#include <memory>
#include <string>

// Keeps other runs and undos out of a folder while it lives, in this
// process or another. The system lets go of it when the process ends,
// however it ends, so a killed run leaves no lock behind. Natively it is a
// lock on the folder itself (flock); on Windows a hidden file
// ".olvastra-lock" in it, open for nobody else and deleted when closed.
// With `lookOnly` it changes nothing in the folder, not even its time: on
// Windows it then holds the lock file only where one is there already,
// and so mostly just looks whether another holds the folder.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& folder, bool lookOnly = false);
    ~TFolderLock();
    TFolderLock(TFolderLock&&) noexcept;
    TFolderLock& operator=(TFolderLock&&) noexcept;

    // True when another holds the folder. A folder that cannot be locked at
    // all (it is missing, or takes no lock file) is not busy: what a run
    // does there fails as it would anyway.
    bool Busy() const { return FBusy; }

private:
    struct State;
    std::unique_ptr<State> FState;
    bool FBusy = false;
};
