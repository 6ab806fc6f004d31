// What a run or an undo may touch, decided here and nowhere else. The plan
// admits the frames and the list file through the gate, and the rollback
// and undo judge a record's files through it, so they can never disagree:
// a file that a run or undo replaces is a regular file inside the folder's
// tree (a link is followed while it stays inside; one that leads out is
// refused before anything is written), and at the moment it is replaced it
// is still the file the plan found.
#pragma once

#include <optional>
#include <string>

#include "ContentHash.h"
#include "Exceptions.h"
#include "FolderSteps.h"

// A file that a run or undo may not touch; nothing was changed.
class ETargetRefused : public Exception {
public:
    using Exception::Exception;
};

// A file changed by someone else while a run or undo worked; what the run
// or undo did was rolled back.
class EChangedMeanwhile : public Exception {
public:
    using Exception::Exception;
};

// A file a run or undo replaces.
struct Target {
    std::string name;    // its name in the folder, as the record keeps it
    std::string inTree;  // where it leads below the folder, every link resolved
    // As the plan found it, before it read the file; none where it was missing.
    std::optional<FileStamp> stamp;
};

class TGate {
public:
    // The folder FFolder (a folder text, ending in the separator), opened
    // and resolved once: every containment test uses that one form, for
    // files that exist and for files that are gone. `opened` is the
    // system's error code where it could not be opened (0 when it was).
    explicit TGate(const std::string& folder);

    int OpenError() const { return FOpenError; }
    const std::string& Folder() const { return FFolder; }
    const TFolder& Root() const { return FRoot; }
    // Where the folder really is (see ResolvedFolderPath).
    const std::string& Resolved() const { return FResolved; }
    // A file of the folder as the user knows it: the folder as typed, then
    // the name.
    std::string Shown(const std::string& name) const { return FFolder + name; }

    // Admits the file `name` (a plain name directly in the folder). A file
    // that is missing is admitted as itself, without a stamp. Refuses with
    // ETargetRefused, its message starting with `context`, a link that
    // leads out of the folder's tree or nowhere.
    Target Admit(const std::string& name, const std::string& context) const;

    // True while the target still is the file the plan found, holding
    // `size` bytes fingerprinted `hash`: the same file, size, modification
    // and change time (a missing one still missing); and where those times
    // lie too close to the gate's opening to tell an edit from none, its
    // content read again (git's racy-clean rule). No system can swap a file
    // for another only if it is unchanged: between this test and the step
    // after it lies an instant in which an edit is not seen.
    bool Unchanged(const Target& target, uint64_t size, const ContentFingerprint& hash) const;

    // The target was changed by the program itself (a second name given to
    // it moves its change time): `stamp` is how it now stands.
    static void Restamp(Target& target, const FileStamp& stamp);

private:
    std::string FFolder;
    TFolder FRoot;
    int FOpenError = 0;
    int64_t FOpenedAt;      // the file system's clock before any stamp was taken
    int64_t FMargin = 0;    // see StampMarginOf
    std::string FResolved;  // where the folder really is, links resolved
};
