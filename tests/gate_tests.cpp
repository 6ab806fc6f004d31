// What a run, an undo and a rollback may touch, decided by one gate, and
// what happens when someone else changes the folder while they work: an
// edit saved then is never replaced, a store swapped then takes no other
// folder's files, and "Failed" means the folder is as it was. The file
// layer's step hook stands for the other program, acting at the very step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Batch.h"
#include "BatchHarness.h"
#include "BmpBuilder.h"
#include "CommonTools.h"
#include "ContentHash.h"
#include "FileIo.h"
#include "LegacyContentHash.h"
#include "PathDelim.h"
#include "StoreRecord.h"
#include "TempDir.h"
#include "Transaction.h"

namespace {

// Calls `act` once, right before the first step of the file layer that
// changes `path` (as the layer names it); cleared again when it goes.
class ActAtStep {
public:
    ActAtStep(const std::string& path, std::function<void()> act) {
        SetStepHookForTesting([this, path, act = std::move(act)](uint64_t, const std::string& changed) {
            if (FActed || changed != path) return;
            FActed = true;
            act();
        });
    }
    ~ActAtStep() { SetStepHookForTesting(nullptr); }
    ActAtStep(const ActAtStep&) = delete;
    ActAtStep& operator=(const ActAtStep&) = delete;
    bool Acted() const { return FActed; }

private:
    bool FActed = false;
};

// Another content of the same size: only the stamp tells it apart.
void Retouch(const std::string& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(byte ^ 0x5A);
    WriteBytes(path, bytes);
}

RunOutcome RunNow(const std::string& folder) {
    std::string FFolder;
    TStringList frames, lines;
    TImage image;
    return RunFolder(folder, 20, 10, {FFolder, frames, lines, image}, BatchHost{.bitsPerPixel = 32, .progress = {}});
}

FolderFiles WithFile(FolderFiles files, const std::string& name, const std::string& path) {
    files[name] = ReadBytes(path);
    return files;
}

}  // namespace

TEST(ChangedUnderTheWork, AnEditSavedWhileARunOrUndoWorksIsKeptAndTheRestRolledBack) {
    const struct {
        const char* what;
        bool undo;
        const char* edited;
    } cases[] = {
        {"a frame during a run", false, "b.bmp"},
        {"the list file during a run", false, "liste.txt"},
        {"a frame during an undo", true, "c.bmp"},
        {"the list file during an undo", true, "liste.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.File("f");
        MakeFrames(folder);
        ASSERT_EQ(RecordRun(folder, 4, 2).failure, "");  // a store of the run before, which must stay
        const FolderFiles before = SnapshotFiles(folder);
        const std::string edited = Join(folder, c.edited);
        // While the commit writes its record: everything is read and
        // staged, nothing replaced yet.
        RunOutcome outcome;
        {
            const ActAtStep editor(Join(folder, ".olvastra-pending", "record"), [&] { Retouch(edited); });
            outcome = c.undo ? UndoFolder(folder) : RunNow(folder);
            ASSERT_TRUE(editor.Acted()) << "the commit never came to the file";
        }
        EXPECT_EQ(outcome.end, RunEnd::Refused);
        EXPECT_EQ(FailureOf(outcome), "\"" + edited + "\" was changed by someone else while the " +
                                          (c.undo ? "undo" : "run") + " was working; nothing was changed");
        // Every file as it was, the edit kept, the store of the run before whole.
        EXPECT_TRUE(SnapshotFiles(folder) == WithFile(before, c.edited, edited)) << Names(SnapshotFiles(folder));
    }
}

TEST(ChangedUnderTheWork, AnEditSavedWhileARollbackWorksIsKeptAndTheRollbackStops) {
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFrames(folder);
    const FolderFiles before = SnapshotFiles(folder);
    // A run ended with every original replaced, before its completion mark.
    uint64_t k = 1;
    for (; k < 500; ++k) {
        Restore(folder, before);
        ASSERT_EQ(Child("run", folder, 1, true, k), kCrashExitCode);
        if (FileExists(Join(folder, ".olvastra-pending", "f000002.old")) &&
            !FileExists(Join(folder, ".olvastra-pending", "f000002.new")))
            break;
    }
    ASSERT_LT(k, 500u) << "the run never replaced every file";
    // The rollback puts the files back last first: as it puts back the last
    // frame, the list file (the first) is edited.
    const std::string edited = Join(folder, "liste.txt");
    {
        const ActAtStep editor(Join(folder, ".olvastra-pending", "f000002.old"), [&] { Retouch(edited); });
        EXPECT_EQ(FailureOf([&] { RecoverFolder(folder + kPathDelim); }),
                  "\"" + edited +
                      "\" was changed by someone else while an interrupted run was rolled back; it is kept as it is. "
                      "Move it out of the folder, then start again");
        ASSERT_TRUE(editor.Acted());
    }
    const std::vector<uint8_t> retouched = ReadBytes(edited);
    EXPECT_TRUE(FolderExists(Join(folder, ".olvastra-pending"))) << "the pending folder went with the edit";
    // Moved out, the edit is the user's; the next run finishes the rollback
    // and enlarges once.
    std::filesystem::rename(edited, dir.File("liste-retouched.txt"));
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    EXPECT_EQ(ReadBytes(dir.File("liste-retouched.txt")), retouched);
    EXPECT_FALSE(FolderExists(Join(folder, ".olvastra-pending")));
}

// "Failed" means the folder is as it was; where the rollback itself cannot
// finish, the outcome says so, and names what is left.
TEST(ChangedUnderTheWork, ARunWhoseRollbackCannotFinishSaysTheFolderIsNotBackYet) {
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFrames(folder);
    const std::vector<std::string> files = {Join(folder, "liste.txt"), Join(folder, "a.bmp"), Join(folder, "b.bmp"),
                                            Join(folder, "c.bmp")};
    // As the second file's old content is kept aside, the first has its new
    // content: every file but the second is edited, so that the commit stops
    // at the third and the rollback cannot give the first back.
    std::vector<std::string> replaced;
    SetStepHookForTesting([&](uint64_t, const std::string& path) {
        if (std::find(files.begin(), files.end(), path) == files.end()) return;
        replaced.push_back(path);
        if (replaced.size() != 2) return;
        for (const std::string& file : files)
            if (file != path) Retouch(file);
    });
    const RunOutcome outcome = RunNow(folder);
    SetStepHookForTesting(nullptr);
    ASSERT_GE(replaced.size(), 2u);
    EXPECT_EQ(outcome.end, RunEnd::NotRolledBack);
    const std::string message = FailureOf(outcome);
    EXPECT_NE(message.find("was changed by someone else while the run was working"), std::string::npos) << message;
    EXPECT_NE(message.find("is not back as it was yet: \"" + replaced[0] + "\" was changed since; it is kept as it is"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("The next run or undo in it finishes that"), std::string::npos) << message;
    EXPECT_TRUE(FolderExists(Join(folder, ".olvastra-pending"))) << "the record of what to put back went";
}

// The store that a run replaces is removed through the folder it opened
// and judged, never again by its name: swapped for a link to another
// folder's store in between, it takes none of that store's files.
#ifndef _WIN32
TEST(StoreHandles, AStoreSwappedForALinkBeforeItIsRemovedTakesNoFileOfTheOtherStore) {
    TempDir dir;
    const std::string folder = dir.File("f"), other = dir.File("other");
    MakeFrames(folder);
    MakeFrames(other);
    ASSERT_EQ(RecordRun(folder, 4, 2).failure, "");
    ASSERT_EQ(RecordRun(other, 4, 2).failure, "");
    const FolderFiles otherBefore = SnapshotFiles(other);
    const std::string store = Join(folder, ".olvastra");
    RunOutcome outcome;
    {
        const ActAtStep swapper(Join(store, "f000000.new"), [&] {
            std::filesystem::rename(store, dir.File("moved-store"));
            std::filesystem::create_directory_symlink(Join(other, ".olvastra"), store);
        });
        outcome = RunNow(folder);
        ASSERT_TRUE(swapper.Acted()) << "the run never came to remove the store";
    }
    EXPECT_TRUE(SnapshotFiles(other) == otherBefore) << "the other folder's store lost files";
    // The run itself is done; what it could not tidy, it says.
    EXPECT_EQ(outcome.end, RunEnd::Finished);
    EXPECT_FALSE(outcome.warning.empty());
}
#endif

// A run whose store cannot be tidied after its completion mark is done: it
// says "Finished" and, as a warning, what is left and who tidies it.
TEST(StoreHandles, ARunThatCannotTidyItsStoreIsFinishedWithAWarning) {
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFrames(folder);
    ASSERT_EQ(RecordRun(folder, 4, 2).failure, "");
    const std::string store = Join(folder, ".olvastra");
    RecordedRun run;
    {
        // Someone puts a file of theirs into the old store as the run marks
        // itself complete.
        const ActAtStep planter(Join(folder, ".olvastra-pending", "complete"),
                                [&] { WriteText(Join(store, "photo.jpg"), "the user's\n"); });
        run = RecordRun(folder, 20, 10);
    }
    EXPECT_EQ(run.failure, "");
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0], "Finished");
    EXPECT_EQ(run.boxes[1], "\"" + store +
                                "\" is not an undo store of this program; move it out of the folder. The files hold "
                                "their new content; the next run or undo in \"" +
                                folder + kPathDelim + "\" finishes putting its undo store in place");
    EXPECT_EQ(ReadText(Join(store, "photo.jpg")), "the user's\n");
    // The frames hold the second run's content: it is the run undo puts back
    // once the user moved the file out.
    std::filesystem::remove(Join(store, "photo.jpg"));
    EXPECT_EQ(FailureOf(UndoFolder(folder)), "(no failure)");
}

// The store's records of version 3 fingerprint with XXH3: an edit that
// moves data by 64 bytes within a block, which the hash of versions 1 and 2
// missed, is seen, and undo keeps it.
TEST(Fingerprint, AnEditTheOldHashMissedIsNeverUndoneOver) {
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFolder(folder);
    // A 16 x 16 frame, written at 32 bits: a row is 64 bytes.
    std::vector<uint32_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 0x010203u + 7);
    WriteBytes(Join(folder, "a.bmp"), MakeBmp24(16, 16, pixels));
    WriteText(Join(folder, "liste.txt"), "centerx:8\n");
    ASSERT_EQ(RecordRun(folder, 0, 0).failure, "");
    // Two 8-byte words of the enlarged frame, 64 bytes apart, swapped.
    std::vector<uint8_t> frame = ReadBytes(Join(folder, "a.bmp"));
    ASSERT_GT(frame.size(), 54u + 200u);
    std::vector<uint8_t> retouched = frame;
    std::swap_ranges(retouched.begin() + 64, retouched.begin() + 72, retouched.begin() + 128);
    ASSERT_NE(retouched, frame);
    TLegacyContentHash before, after;
    before.Add(frame);
    after.Add(retouched);
    ASSERT_EQ(before.Value(), after.Value()) << "the fixture no longer shows the old hash's blind spot";
    WriteBytes(Join(folder, "a.bmp"), retouched);

    EXPECT_EQ(FailureOf(UndoFolder(folder)),
              "Cannot undo: \"" + Join(folder, "a.bmp") + "\" was changed or removed since the last run");
    EXPECT_EQ(ReadBytes(Join(folder, "a.bmp")), retouched);
}

// A record is judged in time proportional to the folder: one that names
// more files than the folder and its store hold is not ours, read or not.
TEST(PlantedRecord, ARecordNamingMoreFilesThanThereAreIsNotOurs) {
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFrames(folder);  // 4 files
    const std::string pending = Join(folder, ".olvastra-pending");
    MakeFolder(pending);
    WriteText(Join(pending, "olvastra"), "olvastra pending folder\n");
    WriteText(Join(pending, "f000000.old"), "old\n");
    StoreRecord record;
    for (int i = 0; i < 12; ++i) {
        char id[16], name[32];
        std::snprintf(id, sizeof id, "f%06d", i);
        std::snprintf(name, sizeof name, "frame%d.bmp", i);
        record.entries.push_back(StoreEntry{id, name, 1, {}, true, 1, {}});
    }
    WriteText(Join(pending, "record"), FormatRecord(record));
    const FolderFiles before = SnapshotFiles(dir.Path());
    EXPECT_EQ(FailureOf([&] { RecoverFolder(folder + kPathDelim); }),
              "\"" + pending +
                  "\" holds the old content of files that an interrupted run replaced, but its record cannot be read; "
                  "nothing was changed. Move it out of the folder and put back its .old files by hand");
    EXPECT_TRUE(SnapshotFiles(dir.Path()) == before);
    // With as many entries as there are files, it is read.
    record.entries.resize(4);
    WriteText(Join(pending, "record"), FormatRecord(record));
    EXPECT_EQ(FailureOf([&] { RecoverFolder(folder + kPathDelim); }).find("its record cannot be read"),
              std::string::npos);
}

// The folder is resolved once, and a file that is gone is judged by that
// resolved form too: however the folder is named, a removed frame is a
// frame removed since the run, not a link out of the folder.
TEST(Gate, ARemovedFrameIsNoLinkOutOfTheFolderHoweverTheFolderIsNamed) {
    TempDir dir;
    const std::string base = dir.File("base"), real = Join(base, "p");
    std::vector<std::pair<std::string, std::string>> forms = {
        {"the folder's path", real},
        {"a path with \".\" in it", Join(base, ".", "p")},
        {"a doubled separator", base + kPathDelim + kPathDelim + "p"},
        {"a path through \"..\"", Join(base, "p", "..", "p")},
    };
    MakeFolder(base);
#ifndef _WIN32
    std::filesystem::create_directory_symlink(base, dir.File("linked"));
    forms.push_back({"a path through a linked parent", Join(dir.File("linked"), "p")});
#endif
    for (const auto& [what, form] : forms) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(real);
        MakeFrames(real);
        ASSERT_EQ(RecordRun(form, 20, 10).failure, "");
        std::filesystem::remove(Join(real, "a.bmp"));
        const FolderFiles before = SnapshotFiles(base);
        EXPECT_EQ(FailureOf(UndoFolder(form)),
                  "Cannot undo: \"" + AddBackslash(form) + "a.bmp\" was changed or removed since the last run");
        EXPECT_TRUE(SnapshotFiles(base) == before);
    }
}

namespace {

// A folder below `top` whose path is about `length` characters long.
std::string DeepFolder(const std::string& top, size_t length) {
    std::string folder = top;
    for (char i = 'a'; folder.size() + 1 < length; ++i) {
        std::string name(40, i);
        name.resize(std::min(name.size(), length - folder.size() - 1));
        folder = Join(folder, name);
    }
    return folder;
}

}  // namespace

// Folders deep in a game's tree: the folder's own path, or its run's files
// in the pending folder, past the 260 characters of old Windows calls.
TEST(LongPaths, ARunAndItsUndoWorkWhereTheFolderOrItsRunsFilesPassMaxPath) {
    for (const size_t length : {size_t{240}, size_t{300}}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const std::string folder = DeepFolder(dir.Path(), length);
        MakeFrames(folder);
        const FolderFiles before = SnapshotFiles(folder);
        const RecordedRun run = RecordRun(folder, 20, 10);
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(run.boxes, std::vector<std::string>{"Finished"});
        EXPECT_NE(SnapshotFiles(folder), before);
        EXPECT_EQ(FailureOf(UndoFolder(folder)), "(no failure)");
        EXPECT_TRUE(SnapshotFiles(folder) == before);
    }
}

// Where the system takes no path as long as a run needs (an older Windows,
// a share), the run, the dry run and the undo are refused before anything
// is made, naming the longest path they would need.
TEST(LongPaths, WhereTheSystemTakesNoPathLongEnoughNothingIsMade) {
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFrames(folder);
    ASSERT_EQ(RecordRun(folder, 4, 2).failure, "");  // a run to undo
    const FolderFiles before = SnapshotFiles(dir.Path());
    const std::string needed = Join(folder, ".olvastra-pending", "f000000.new");
    SetLongestPathForTesting(PathLength(needed) - 1);
    const std::string refusal = "The path \"" + needed + "\" is too long for this system: it needs " +
                                std::to_string(PathLength(needed)) + " characters, the system takes " +
                                std::to_string(PathLength(needed) - 1) + "; nothing was changed";
    DryRunReport report;
    EXPECT_EQ(RecordRun(folder, 20, 10).failure, refusal);
    EXPECT_EQ(FailureOf(DryRunFolder(folder, 20, 10, BatchHost{}, report)), refusal);
    EXPECT_EQ(FailureOf(UndoFolder(folder)), refusal);
    SetLongestPathForTesting(0);
    EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << Names(SnapshotFiles(dir.Path()));
}

// Names in any script: the folder and its frames, whatever the system's
// code page, are found, enlarged, listed in the record and put back.
TEST(Names, AFolderAndFramesNamedInAnyScriptAreEnlargedAndUndone) {
    TempDir dir;
    const std::string folder =
        dir.File("\xd0\x9a\xd0\xb0\xd0\xb4\xd1\x80\xd1\x8b \xe7\x94\xb0\xe4\xb8\xad");  // Кадры 田中
    MakeFrames(folder);
    const std::string named = "\xd0\xba\xd0\xb0\xd0\xb4\xd1\x80_\xc3\xbc.bmp";  // кадр_ü
    std::filesystem::rename(FsPath(Join(folder, "c.bmp")), FsPath(Join(folder, named)));
    const FolderFiles before = SnapshotFiles(folder);
    const RecordedRun run = RecordRun(folder, 20, 10);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Finished"});
    const FolderFiles after = SnapshotFiles(folder);
    for (const std::string& name : {std::string("a.bmp"), named}) EXPECT_NE(after.at(name), before.at(name)) << name;
    EXPECT_EQ(ReadText(Join(folder, "liste.txt")), "frames:3\r\ncenterx:110\r\n");
    EXPECT_EQ(FailureOf(UndoFolder(folder)), "(no failure)");
    EXPECT_TRUE(SnapshotFiles(folder) == before);
}
