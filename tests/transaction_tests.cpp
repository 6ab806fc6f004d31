// A run is one transaction: all or nothing, safe against the process being
// ended at any step, and undoable. The crash tests run the batch in a
// process of its own that the file layer ends right before its k-th write,
// rename, link or delete, for every k until a run completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Batch.h"
#include "BatchHarness.h"
#include "BmpBuilder.h"
#include "ChildProcess.h"
#include "ContentHash.h"
#include "FileIo.h"
#include "LegacyContentHash.h"
#include "PathDelim.h"
#include "TempDir.h"
#include "Transaction.h"

TEST(Crash, AnInterruptedRunOrUndoIsRolledBackAndTheSameRunAgainGivesOneRun) {
    const struct {
        const char* what;
        const char* mode;
        int workers;
        bool keep;
        int runsBefore;  // completed runs in the folder before the one ended
    } cases[] = {
        {"a first run", "run", 1, true, 0},
        {"a run on two workers", "run", 2, true, 0},
        {"a run after a completed one, whose store it replaces", "run", 1, true, 1},
        {"a run that keeps no undo store", "run", 1, false, 1},
        {"an undo", "undo", 1, true, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string master = dir.File("master");
        std::filesystem::remove_all(master);
        MakeFrames(master);
        for (int i = 0; i < c.runsBefore; ++i) ASSERT_EQ(Child("run", master), 0);
        const FolderFiles before = SnapshotFiles(master);
        ASSERT_EQ(Child(c.mode, master, c.workers, c.keep), 0);
        const FolderFiles after = WithoutTimes(SnapshotFiles(master));
        ASSERT_NE(after, WithoutTimes(before));

        const std::string work = dir.File("work");
        int rolledBack = 0, completedEarly = 0;
        uint64_t k = 1;
        for (;; ++k) {
            Restore(work, before);
            const int code = Child(c.mode, work, c.workers, c.keep, k);
            if (code == 0) break;  // the run got through all its steps
            ASSERT_EQ(code, kCrashExitCode) << "step " << k;

            ASSERT_EQ(Child("recover", work), 0) << "step " << k;
            const FolderFiles recovered = SnapshotFiles(work);
            // Ended after its completion mark, the run counts, and recovery
            // only tidies its store. The same run (or undo) again finds it
            // done, says so and does nothing more: one enlargement.
            if (WithoutTimes(recovered) == after) {
                if (completedEarly++ == 0) {
                    Restore(work, before);
                    ASSERT_EQ(Child(c.mode, work, c.workers, c.keep, k), kCrashExitCode) << "step " << k;
                    EXPECT_EQ(Child(c.mode, work, c.workers, c.keep), std::string(c.mode) == "undo" ? 3 : 0)
                        << "step " << k;
                    EXPECT_TRUE(WithoutTimes(SnapshotFiles(work)) == after)
                        << "step " << k << ": the same " << c.mode << " again after one ended past its mark leaves "
                        << Names(SnapshotFiles(work));
                }
                continue;
            }
            ++rolledBack;
            ASSERT_TRUE(recovered == before) << "step " << k << ": after recovery the folder holds " << Names(recovered)
                                             << "instead of " << Names(before);
            ASSERT_EQ(Child(c.mode, work, c.workers, c.keep), 0) << "step " << k;
            const FolderFiles again = WithoutTimes(SnapshotFiles(work));
            ASSERT_TRUE(again == after) << "step " << k << ": the same run again leaves " << Names(again)
                                        << "instead of " << Names(after);
        }
        EXPECT_TRUE(WithoutTimes(SnapshotFiles(work)) == after);
        EXPECT_GT(rolledBack, 10) << "the run took fewer steps than it has files to replace";
        EXPECT_GT(completedEarly, 0) << "no crash came between the completion mark and the end";
    }
}

// A command over a tree: folders prepared together and committed together,
// one flush of the file system between their steps. Ended at any step, each
// folder is its old or its new self once recovered, whatever the others are.
TEST(Crash, ATreeRunEndedAtAnyStepLeavesEveryFolderOldOrNew) {
    TempDir dir;
    const std::string master = dir.File("master"), work = dir.File("work");
    const std::vector<std::string> folders = {"a", Join("a", "nested"), "b"};
    for (const std::string& folder : folders) MakeFrames(Join(master, folder));
    const FolderFiles before = SnapshotFiles(master);
    std::map<std::string, FolderFiles> old, enlarged;
    for (const std::string& folder : folders) old[folder] = SnapshotFiles(Join(master, folder));
    ASSERT_EQ(Child("tree", master), 0);
    for (const std::string& folder : folders) enlarged[folder] = WithoutTimes(SnapshotFiles(Join(master, folder)));
    // Only the folder's own files: a nested folder is a folder of its own.
    const auto own = [](FolderFiles files, const std::string& folder) {
        for (auto it = files.begin(); it != files.end();)
            it = it->first.rfind(std::string("nested") + kPathDelim, 0) == 0 && folder == "a" ? files.erase(it)
                                                                                              : std::next(it);
        return files;
    };
    size_t mixed = 0;
    uint64_t k = 1;
    for (;; ++k) {
        Restore(work, before);
        const int code = Child("tree", work, 1, true, k);
        if (code == 0) break;
        ASSERT_EQ(code, kCrashExitCode) << "step " << k;
        size_t done = 0;
        for (const std::string& folder : folders) {
            const std::string path = Join(work, folder);
            ASSERT_EQ(Child("recover", path), 0) << "step " << k << ": " << folder;
            const FolderFiles now = own(SnapshotFiles(path), folder);
            if (WithoutTimes(now) == own(enlarged[folder], folder)) {
                ++done;
            } else {
                ASSERT_TRUE(now == own(old[folder], folder))
                    << "step " << k << ": " << folder << " is neither old nor new: " << Names(now);
            }
        }
        if (done > 0 && done < folders.size()) ++mixed;
    }
    EXPECT_GT(k, 20u) << "the command took fewer steps than it has files to replace";
    EXPECT_GT(mixed, 0u) << "no crash came between one folder's commit and another's";
}

// The next run itself rolls back, without a separate recovery, and still
// gives one enlargement.
TEST(Crash, TheNextRunRollsBackFirst) {
    TempDir dir;
    const std::string master = dir.File("master");
    MakeFrames(master);
    const FolderFiles before = SnapshotFiles(master);
    ASSERT_EQ(Child("run", master), 0);
    const FolderFiles after = WithoutTimes(SnapshotFiles(master));
    for (uint64_t k : {5u, 14u, 20u}) {
        const std::string work = dir.File("work");
        Restore(work, before);
        ASSERT_EQ(Child("run", work, 1, true, k), kCrashExitCode) << "step " << k;
        ASSERT_EQ(Child("run", work), 0);
        EXPECT_TRUE(WithoutTimes(SnapshotFiles(work)) == after) << "step " << k;
    }
}

// A rollback ended at any of its own steps is finished by the next run or
// undo: the folder then holds its old files, whole.
TEST(Crash, ARollbackEndedAtAnyStepIsFinishedByTheNext) {
    TempDir dir;
    const std::string work = dir.File("work");
    MakeFrames(work);
    const FolderFiles before = SnapshotFiles(work);
    // Halfway: the list file and one frame replaced, the rest not yet.
    FolderFiles halfway;
    for (uint64_t k = 1; halfway.empty(); ++k) {
        Restore(work, before);
        ASSERT_EQ(Child("run", work, 1, true, k), kCrashExitCode) << "step " << k;
        const std::string pending = work + kPathDelim + ".olvastra-pending" + kPathDelim;
        if (FileExists(pending + "f000000.old") && !FileExists(pending + "complete")) halfway = SnapshotFiles(work);
    }
    int ended = 0;
    for (uint64_t j = 1;; ++j) {
        Restore(work, halfway);
        const int code = Child("recover", work, 1, true, j);
        if (code == 0) break;
        ASSERT_EQ(code, kCrashExitCode) << "step " << j;
        ++ended;
        ASSERT_EQ(Child("recover", work), 0) << "step " << j;
        ASSERT_TRUE(SnapshotFiles(work) == before) << "step " << j << ": " << Names(SnapshotFiles(work));
    }
    EXPECT_TRUE(SnapshotFiles(work) == before);
    EXPECT_GT(ended, 3) << "the rollback took fewer steps than it has files to put back";
}

namespace {

class Undo : public ::testing::Test {
protected:
    void SetUp() override { MakeFrames(folder); }
    void TearDown() override { SetWriteLimitHookForTesting(nullptr); }

    bool UndoNow() { return ::UndoNow(folder); }
    std::string UndoRefused() {
        try {
            UndoNow();
        } catch (const Exception& e) {
            return e.Message();
        }
        ADD_FAILURE() << "the undo was not refused";
        return {};
    }

    TempDir dir;
    const std::string folder = dir.File("f");
};

}  // namespace

TEST_F(Undo, PutsBackTheLastRunByteForByteAndRemovesTheStore) {
    const FolderFiles original = SnapshotFiles(folder);
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    const FolderFiles afterOne = SnapshotFiles(folder);
    ASSERT_EQ(RecordRun(folder, 4, 6).failure, "");
    // The store holds the last run only, and nothing a frame finder takes.
    for (const std::string& name : FolderNames(Join(folder, ".olvastra"))) {
        EXPECT_FALSE(name.size() >= 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) << name;
        EXPECT_NE(name, "liste.txt");
    }

    EXPECT_EQ(UndoNow(), true);
    // The files as after the first run; its store went with the second run.
    FolderFiles expected = afterOne;
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.rfind(".olvastra", 0) == 0 ? expected.erase(it) : std::next(it);
    EXPECT_TRUE(SnapshotFiles(folder) == expected) << Names(SnapshotFiles(folder));
    EXPECT_EQ(UndoNow(), false);
    EXPECT_NE(SnapshotFiles(folder), original);
}

TEST_F(Undo, NothingToUndoChangesNothing) {
    const FolderFiles before = SnapshotFiles(folder);
    EXPECT_EQ(UndoNow(), false);
    EXPECT_TRUE(SnapshotFiles(folder) == before);
}

TEST_F(Undo, IsRefusedWhenAFileChangedSinceTheRunAndChangesNothing) {
    const struct {
        const char* what;
        const char* file;
        bool remove;
    } cases[] = {
        {"a frame drawn on", "b.bmp", false},
        {"a frame removed", "a.bmp", true},
        {"the list file edited", "liste.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        MakeFrames(folder);
        ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
        const std::string path = Join(folder, c.file);
        if (c.remove) {
            std::filesystem::remove(path);
        } else {
            std::vector<uint8_t> bytes = ReadBytes(path);
            bytes.back() ^= 1;
            WriteBytes(path, bytes);
        }
        const FolderFiles before = SnapshotFiles(folder);
        EXPECT_EQ(UndoRefused(),
                  "Cannot undo: \"" + Join(folder, c.file) + "\" was changed or removed since the last run");
        EXPECT_TRUE(SnapshotFiles(folder) == before);
    }
}

TEST_F(Undo, ARunWithoutUndoKeepsNoStoreAndDropsTheOneBefore) {
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    ASSERT_TRUE(FolderExists(Join(folder, ".olvastra")));
    RecordingDialogs dialogs;
    BatchHost host{.bitsPerPixel = 32, .progress = {}, .workers = 1, .keepUndo = false};
    std::string FFolder;
    TStringList frames, lines;
    TImage image;
    RunBatch(folder, 2, 2, FFolder, frames, lines, image, dialogs, host);
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "liste.txt"}));
    EXPECT_EQ(UndoNow(), false);
}

// A failure while staging leaves no store where there was none, and the
// store of the run before as it was.
TEST_F(Undo, AFailedRunKeepsTheStoreOfTheRunBefore) {
    ASSERT_EQ(RecordRun(folder, 20, 10).failure, "");
    const FolderFiles before = SnapshotFiles(folder);
    int writes = 0;
    SetWriteLimitHookForTesting([&writes](size_t n) { return ++writes == 3 ? n / 2 : n; });
    EXPECT_EQ(RecordRun(folder, 4, 4).failure, "Stream write error");
    SetWriteLimitHookForTesting(nullptr);
    EXPECT_TRUE(SnapshotFiles(folder) == before);
    EXPECT_EQ(UndoNow(), true);
}

// A run, undo or dry run in a folder that another holds changes nothing,
// least of all the pending folder of the run at work there, which it would
// otherwise roll back as that of an interrupted run. The holder here is the
// test; the others run in this process and in processes of their own.
TEST(FolderLock, KeepsEveryOtherRunUndoAndDryRunOut) {
    TempDir dir;
    const std::string folder = dir.File("f");
    MakeFrames(folder);
    ASSERT_EQ(Child("run", folder), 0);  // a store to undo
    ASSERT_EQ(Child("run", folder, 1, true, 14), kCrashExitCode);
    ASSERT_TRUE(FolderExists(Join(folder, ".olvastra-pending"))) << "the run was not caught halfway";
    const FolderFiles halfway = SnapshotFiles(folder);
    const std::string busy = "Another run or undo is working in \"" + folder + kPathDelim + "\"; nothing was changed";
    {
        const TFolderLock held(folder + kPathDelim);
        ASSERT_FALSE(held.Busy());
        EXPECT_EQ(RecordRun(folder, 2, 2).failure, busy);
        EXPECT_EQ(FailureOf([&] { UndoNow(folder); }), busy);
        DryRunReport report;
        const RunOutcome dry = DryRunFolder(folder, 2, 2, BatchHost{}, report);
        EXPECT_EQ(FailureOf(dry), busy);
        EXPECT_EQ(dry.end, RunEnd::FolderHeld);
        EXPECT_EQ(Child("run", folder), 1);
        EXPECT_EQ(Child("undo", folder), 1);
    }
    // Once let go, the folder is as it was (on Windows the lock file, which
    // nobody else can read while it is held, is gone too), and the next run
    // rolls back first.
    EXPECT_TRUE(SnapshotFiles(folder) == halfway) << Names(SnapshotFiles(folder));
    ASSERT_EQ(Child("run", folder), 0);
    EXPECT_FALSE(FolderExists(Join(folder, ".olvastra-pending")));
    EXPECT_FALSE(TFolderLock(folder).Busy());
}

TEST(StoreRecord, RoundTripsAndRefusesARecordCutShort) {
    StoreRecord record;
    record.when = "2026-12-15 10:42:00";
    record.dx = -21;
    record.dy = 7;
    record.depth = 24;
    record.keep = false;
    record.command = "20261215T104200Z-3f9a";
    record.entries = {{"list", "Liste.TXT", 12, {0xFEDCBA9876543210u, 1}, true, 7, {2, 0x0123456789ABCDEFu}},
                      {"f000001", "  blanks at either end, 100% odd\nand\ta line break.bmp  ", 0, {}, true, 0, {}},
                      {"f000002", "caf\xc3\xa9\x7f\xff.bmp", 1, {0, 2}, true, 3, {4, 0}}};
    const std::string text = FormatRecord(record);
    StoreRecord read;
    ASSERT_TRUE(ParseRecord(text, read));
    EXPECT_EQ(FormatRecord(read), text);
    EXPECT_EQ(read.entries, record.entries);
    EXPECT_EQ(read.command, record.command);
    EXPECT_EQ(read.version, kRecordVersion);
    EXPECT_FALSE(read.keep);
    for (size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(ParseRecord(text.substr(0, cut), read)) << cut;
}

namespace {

// Both hashes the store knows, fed in pieces, as one type for the tests.
template <typename Hash>
ContentFingerprint HashInPieces(std::span<const uint8_t> bytes, size_t piece) {
    Hash hash;
    for (size_t at = 0; at < bytes.size(); at += piece) hash.Add(bytes.subspan(at, std::min(piece, bytes.size() - at)));
    if constexpr (std::is_same_v<Hash, TContentHash>) {
        return hash.Value();
    } else {
        return ContentFingerprint{0, hash.Value()};
    }
}

template <typename Hash>
void ExpectWholeFromPiecesAndEveryBitCounts(const char* name) {
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{7}, size_t{31}, size_t{32}, size_t{33}, size_t{64}, size_t{131}, size_t{300}}) {
        const std::span<const uint8_t> whole(bytes.data(), size);
        const ContentFingerprint once = HashInPieces<Hash>(whole, SIZE_MAX);
        for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{33}})
            EXPECT_EQ(HashInPieces<Hash>(whole, piece), once) << name << " size " << size << " piece " << piece;
        for (size_t bit = 0; bit < size * 8; ++bit) {
            std::vector<uint8_t> flipped(whole.begin(), whole.end());
            flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ASSERT_NE(HashInPieces<Hash>(flipped, SIZE_MAX), once) << name << " size " << size << " bit " << bit;
        }
        std::vector<uint8_t> longer(whole.begin(), whole.end());  // a zero byte more is another content
        longer.push_back(0);
        EXPECT_NE(HashInPieces<Hash>(longer, SIZE_MAX), once) << name << " size " << size;
    }
}

}  // namespace

TEST(ContentHash, PiecesGiveTheHashOfTheWholeAndEveryBitCounts) {
    ExpectWholeFromPiecesAndEveryBitCounts<TContentHash>("XXH3");
    ExpectWholeFromPiecesAndEveryBitCounts<TLegacyContentHash>("the hash of versions 1 and 2");
}

// Stores already on disks must still match: the hash of a given content
// never changes, whichever way (SSE2 or plain, header of which version) it
// is worked out.
TEST(ContentHash, KeepsItsValues) {
    std::vector<uint8_t> bytes(131);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const struct {
        size_t size;
        uint64_t legacy;
        ContentFingerprint xxh3;
    } cases[] = {
        {0, 0x2c8840ca58f7b19cu, {0x99aa06d3014798d8u, 0x6001c324468d497fu}},
        {1, 0x56f11e1f54e30ed7u, {0x885f487031a56968u, 0x4a4139caf4136257u}},
        {64, 0x24f38b49fbc3bc8cu, {0xed537e7017e31effu, 0xda39cd24c80e650au}},
        {131, 0x29e76dcbc670204eu, {0x8dc2ed2e0a4d1630u, 0x3f791042e2ba1ee1u}},
    };
    for (const auto& c : cases) {
        const std::span<const uint8_t> content(bytes.data(), c.size);
        EXPECT_EQ(HashInPieces<TLegacyContentHash>(content, SIZE_MAX).low, c.legacy) << "size " << c.size;
        EXPECT_EQ(HashInPieces<TContentHash>(content, SIZE_MAX), c.xxh3) << "size " << c.size;
        EXPECT_EQ(FingerprintOf(content), c.xxh3) << "size " << c.size;
    }
}

// An edit that moves data by a multiple of 64 bytes within a 1 KiB block
// (a sprite moved up one row of a 16-pixel-wide 32-bit frame) kept the hash
// of versions 1 and 2; XXH3 tells the two apart.
TEST(ContentHash, TellsApartTheEditsTheOldHashMissed) {
    std::vector<uint8_t> frame(1024);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 5));
    std::vector<uint8_t> swapped = frame;  // two 8-byte words 64 bytes apart swapped
    std::swap_ranges(swapped.begin() + 128, swapped.begin() + 136, swapped.begin() + 192);
    std::vector<uint8_t> movedUp = frame;  // one 64-byte row moved up, the next moved down
    std::swap_ranges(movedUp.begin() + 256, movedUp.begin() + 320, movedUp.begin() + 320);
    for (const auto* edited : {&swapped, &movedUp}) {
        ASSERT_NE(*edited, frame);
        EXPECT_EQ(HashInPieces<TLegacyContentHash>(*edited, SIZE_MAX),
                  HashInPieces<TLegacyContentHash>(frame, SIZE_MAX))
            << "the fixture no longer shows the old hash's blind spot";
        EXPECT_NE(FingerprintOf(*edited), FingerprintOf(frame));
    }
}
