// Frame folders that someone else prepared: whatever stands under the undo
// store's names, a run, a dry run and an undo act only on files the program
// can prove it wrote. Each case checks that nothing outside the program's
// own files changed, byte for byte, and that the frames hold their old or
// their new content.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Batch.h"
#include "BatchHarness.h"
#include "ContentHash.h"
#include "FileIo.h"
#include "PathDelim.h"
#include "StoreRecord.h"
#include "TempDir.h"
#include "Transaction.h"

namespace {

std::string DryRunFailure(const std::string& folder) {
    DryRunReport report;
    return FailureOf(DryRunFolder(folder, 20, 10, BatchHost{}, report));
}

std::string UndoFailure(const std::string& folder) {
    return FailureOf([&] { UndoNow(folder); });
}

std::string RunFailure(const std::string& folder, bool keepUndo = true) {
    return FailureOf([&] {
        RecordingDialogs dialogs;
        BatchHost host{.bitsPerPixel = 32, .progress = {}, .workers = 1, .keepUndo = keepUndo};
        std::string FFolder;
        TStringList frames, lines;
        TImage image;
        RunBatch(folder, 20, 10, FFolder, frames, lines, image, dialogs, host);
    });
}

class HostileFolder : public ::testing::Test {
protected:
    // The frame folder, a file beside it and a folder of the user's own
    // files: none of them may change when the program refuses.
    void SetUp() override {
        MakeFrames(folder);
        WriteText(victim, "important\n");
        MakeFolder(docs);
        WriteText(Join(docs, "letter.txt"), "dear\n");
        WriteText(Join(docs, "notes.bmp"), "not a frame\n");
    }

    // Run, dry run and undo (and a run without undo store) each fail with
    // `refusal` in their message, and the whole temporary folder stays
    // byte for byte as it was.
    void ExpectEveryOneRefused(const std::string& refusal) {
        const FolderFiles before = SnapshotFiles(dir.Path());
        for (const auto& [what, failure] : std::vector<std::pair<std::string, std::function<std::string()>>>{
                 {"run", [&] { return RunFailure(folder); }},
                 {"run without undo", [&] { return RunFailure(folder, false); }},
                 {"dry run", [&] { return DryRunFailure(folder); }},
                 {"undo", [&] { return UndoFailure(folder); }},
             }) {
            EXPECT_NE(failure().find(refusal), std::string::npos) << what << " did not refuse with: " << refusal;
            EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << what << " changed the folders";
        }
    }

    void PlantPending(const std::string& record, bool complete) {
        MakeFolder(pending);
        WriteText(Join(pending, "record"), record);
        WriteText(Join(pending, "f000000.old"), "PWNED\n");
        if (complete) WriteText(Join(pending, "complete"), "");
    }

    TempDir dir;
    const std::string folder = dir.File("f");
    const std::string victim = dir.File("victim.txt");
    const std::string docs = dir.File("docs");
    const std::string store = Join(folder, ".olvastra");
    const std::string pending = Join(folder, ".olvastra-pending");
};

}  // namespace

TEST_F(HostileFolder, APlantedRecordNamingAFileOutsideTheFolderIsRefused) {
    const struct {
        const char* what;
        const char* name;
        bool complete;
    } cases[] = {
        {"../", "../victim.txt", false},
#ifdef _WIN32
        {"..\\", "..\\victim.txt", false},  // elsewhere a backslash is part of a name
#endif
        {"with a completion mark", "../victim.txt", true},
        {"an absolute name", "/tmp/victim.txt", false},
        {"the folder itself", "..", false},
        {"the store's own name", ".olvastra", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(pending);
        PlantPending(std::string("olvastra store 1\nkind run\nfile f000000 1 0000000000000000 ") + c.name + "\nend\n",
                     c.complete);
        ExpectEveryOneRefused("is not a pending run of this program; move it out of the folder");
        EXPECT_EQ(ReadText(victim), "important\n");
    }
}

TEST_F(HostileFolder, TheUsersOwnFolderUnderAStoreNameIsRefusedAndKept) {
    const struct {
        const char* what;
        bool link;
        bool isStore;
    } cases[] = {
        {"a folder of the user's files as the store", false, true},
        {"a folder of the user's files as the pending folder", false, false},
#ifndef _WIN32
        {"a link to the user's folder as the store", true, true},
        {"a link to the user's folder as the pending folder", true, false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.isStore ? store : pending;
        if (c.link) {
            std::filesystem::create_directory_symlink(docs, name);
        } else {
            MakeFolder(name);
            WriteText(Join(name, "f000000.old"), "the user's\n");
            WriteText(Join(name, "record"), "the user's own record\n");
        }
        ExpectEveryOneRefused(c.isStore ? "is not an undo store of this program; move it out of the folder"
                                        : "is not a pending run of this program; move it out of the folder");
        std::filesystem::remove_all(name);
        std::filesystem::remove(name);
    }
    EXPECT_EQ(FolderNames(docs), (std::vector<std::string>{"letter.txt", "notes.bmp"}));
}

#ifndef _WIN32
// A record of the program's form, with the own mark and a whole copy of the
// old content: all that the record says holds, but its file is a link out
// of the folder, to a file whose content the planter knew.
TEST_F(HostileFolder, ARollbackNeverWritesThroughALinkOutOfTheFolder) {
    std::filesystem::create_symlink("../victim.txt", Join(folder, "link.bmp"));
    const auto hashOf = [](const std::string& text) {
        TContentHash hash;
        hash.Add(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return hash;
    };
    StoreRecord record;
    const StoreEntry entry{"f000000",
                           "link.bmp",
                           hashOf("important\n").Size(),
                           hashOf("important\n").Value(),
                           true,
                           hashOf("PWNED\n").Size(),
                           hashOf("PWNED\n").Value()};
    record.entries = {entry};
    MakeFolder(pending);
    WriteText(Join(pending, "olvastra"), "olvastra pending folder\n");
    WriteText(Join(pending, "record"), FormatRecord(record));
    WriteText(Join(pending, "f000000.old"), "PWNED\n");
    ExpectEveryOneRefused("Cannot roll back the interrupted run: \"" + Join(folder, "link.bmp") +
                          "\" is a link to a file outside the folder; nothing was changed");
    EXPECT_EQ(ReadText(victim), "important\n");
}
#endif

TEST_F(HostileFolder, AFileInTheWayOfTheStoreIsRefusedBeforeAnythingIsWritten) {
    for (const std::string& name : {store, pending}) {
        SCOPED_TRACE(name);
        WriteText(name, "someone's file\n");
        ExpectEveryOneRefused("of this program; move it out of the folder");
        std::filesystem::remove(name);
    }
}

TEST_F(HostileFolder, AStoreWithAFileItsRecordDoesNotNameIsRefused) {
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    WriteText(Join(store, "photo.jpg"), "a file the user put there\n");
    ExpectEveryOneRefused("is not an undo store of this program");
}

TEST_F(HostileFolder, UndoRefusesADamagedCopyOfTheOldContent) {
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    std::vector<uint8_t> kept = ReadBytes(Join(store, "list.old"));
    kept.resize(10);
    WriteBytes(Join(store, "list.old"), kept);
    const FolderFiles before = SnapshotFiles(dir.Path());
    EXPECT_EQ(UndoFailure(folder), "Cannot undo: the undo store's copy of the old content of \"" +
                                       Join(folder, "liste.txt") + "\" is damaged");
    EXPECT_TRUE(SnapshotFiles(dir.Path()) == before);
}

namespace {

// A run of the folder ended by the file layer at the first step at which
// the frame "b.bmp" (entry f000001) has its new content: the list file and
// a.bmp were replaced before it, nothing was marked complete.
void KillHalfway(const std::string& folder, const std::string& pending) {
    const FolderFiles before = SnapshotFiles(folder);
    for (uint64_t k = 1; k < 500; ++k) {
        std::filesystem::remove_all(folder);
        MakeFolder(folder);
        for (const auto& [name, bytes] : before) WriteBytes(Join(folder, name), bytes);
        ASSERT_EQ(Child("run", folder, 1, true, k), kCrashExitCode);
        if (FileExists(Join(pending, "f000001.old")) && !FileExists(Join(pending, "f000001.new"))) return;
    }
    FAIL() << "the run never got halfway";
}

}  // namespace

TEST_F(HostileFolder, ARollbackKeepsAFileChangedSinceTheKillAndSaysWhatToDo) {
    KillHalfway(folder, pending);
    const std::vector<uint8_t> oldA = ReadBytes(Join(pending, "f000000.old"));
    WriteText(Join(folder, "a.bmp"), "retouched by the user\n");
    ExpectEveryOneRefused("Cannot roll back the interrupted run: \"" + Join(folder, "a.bmp") +
                          "\" was changed since; nothing was changed. Move \"" + Join(folder, "a.bmp") +
                          "\" out of the folder, then start again");

    // Moved out, the file is the user's to keep; the next run puts the old
    // frame back in its place and enlarges the folder once.
    std::filesystem::rename(Join(folder, "a.bmp"), dir.File("a-retouched.bmp"));
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    EXPECT_EQ(ReadText(dir.File("a-retouched.bmp")), "retouched by the user\n");
    EXPECT_EQ(ReadBytes(Join(store, "f000000.old")), oldA);
    EXPECT_FALSE(FolderExists(pending));
}

TEST_F(HostileFolder, APendingFolderWithOldContentButNoReadableRecordIsNeverDeleted) {
    KillHalfway(folder, pending);
    std::string record = ReadText(Join(pending, "record"));
    for (size_t i = 20; i < 40 && i < record.size(); ++i) record[i] = '\0';  // a block of it zeroed
    WriteText(Join(pending, "record"), record);
    ExpectEveryOneRefused("\"" + pending + "\"" +
                          " holds the old content of files that an interrupted run replaced, but its record "
                          "cannot be read; nothing was changed");
}

TEST_F(HostileFolder, AnUndoStoreWithOldContentButNoReadableRecordIsNeverDeleted) {
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    std::string record = ReadText(Join(store, "record"));
    record.resize(20);  // cut short
    WriteText(Join(store, "record"), record);
    ExpectEveryOneRefused("\"" + store + "\"" +
                          " holds the old content of files that the last run replaced, but its record "
                          "cannot be read; nothing was changed");
}

TEST_F(HostileFolder, ARunStoppedWhileStagingIsStillRolledBack) {
    MakeFolder(pending);
    WriteText(Join(pending, "olvastra"), "olvastra pending folder\n");
    WriteText(Join(pending, "f000000.new"), "half a frame");
    const FolderFiles frames = SnapshotFiles(folder);
    ASSERT_EQ(Child("recover", folder), 0);
    FolderFiles expected = frames;
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.rfind(".olvastra", 0) == 0 ? expected.erase(it) : std::next(it);
    EXPECT_TRUE(SnapshotFiles(folder) == expected);
}

// Names that a record must carry through unchanged, so that undo finds the
// file again: blanks at either end, "%", a tab, bytes above 127.
TEST(StoreNames, AnyNameOfAFrameSurvivesARunAndItsUndo) {
    std::vector<std::string> names = {" leading space.bmp", "100% odd.bmp", "two  blanks.bmp"};
#ifndef _WIN32
    // Windows takes no tab or line break in a name.
    names.push_back("tab\there.bmp");
    names.push_back("caf\xc3\xa9.bmp");
    names.push_back("line\nbreak.bmp");
#endif
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFrames(folder);
    for (const std::string& name : names) std::filesystem::copy_file(Join(folder, "a.bmp"), Join(folder, name));
    const FolderFiles before = SnapshotFiles(folder);
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    for (const std::string& name : names) EXPECT_NE(ReadBytes(Join(folder, name)), before.at(name)) << name;
    EXPECT_EQ(UndoFailure(folder), "(no failure)");
    EXPECT_TRUE(SnapshotFiles(folder) == before);
}

TEST(StoreRecord, RefusesNamesOutsideTheFolderAndBrokenLines) {
    const std::string head = "olvastra store 2\nkind run\n";
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a name with a slash", "file f000000 1 00 1 00 ../victim.txt"},
        {"an escaped slash", "file f000000 1 00 1 00 %2E%2E%2Fvictim.txt"},
#ifdef _WIN32
        {"an escaped separator", "file f000000 1 00 1 00 a%5Cb.bmp"},
#endif
        {"the parent", "file f000000 1 00 1 00 .."},
        {"an empty name", "file f000000 1 00 1 00 "},
        {"a NUL", "file f000000 1 00 1 00 a%00b.bmp"},
        {"a bad escape", "file f000000 1 00 1 00 a%zzb.bmp"},
        {"an escape cut short", "file f000000 1 00 1 00 a%4"},
        {"a blank in a version 2 name", "file f000000 1 00 1 00 a b.bmp"},
        {"an id not of ours", "file ../x 1 00 1 00 a.bmp"},
        {"a size that is no number", "file f000000 x 00 1 00 a.bmp"},
        {"a size beyond 64 bits", "file f000000 99999999999999999999 00 1 00 a.bmp"},
        {"the store's name", "file f000000 1 00 1 00 .olvastra-pending"},
    };
    for (const auto& c : cases) {
        StoreRecord record;
        EXPECT_FALSE(ParseRecord(head + c.line + "\nend\n", record)) << c.what;
    }
    StoreRecord record;
    EXPECT_FALSE(ParseRecord(head + "file f000000 1 00 1 00 a.bmp\nfile f000001 1 00 1 00 a.bmp\nend\n", record))
        << "one name twice";
    EXPECT_TRUE(ParseRecord(head + "file f000000 1 00 1 00 a.bmp\nend\n", record));
}

// A store written by the first version keeps no old content's hash, and
// its names end the line as they are.
TEST(StoreRecord, ReadsTheFirstVersion) {
    StoreRecord record;
    ASSERT_TRUE(
        ParseRecord("olvastra store 1\nkind run\nwhen 2026-01-02 03:04:05\ndx 20\ndy 10\ndepth 32\nkeep yes\n"
                    "file f000000 12 00000000000000ff  lead and 100%25.bmp\nend\n",
                    record));
    ASSERT_EQ(record.entries.size(), 1u);
    EXPECT_EQ(record.entries[0].name, " lead and 100%.bmp");
    EXPECT_EQ(record.entries[0].size, 12u);
    EXPECT_EQ(record.entries[0].hash, (ContentFingerprint{0, 0xFF}));
    EXPECT_FALSE(record.entries[0].oldKnown);
}
