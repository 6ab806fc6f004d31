// A dry run must foresee the run: the same outcome, the sizes and centerx
// values the run then writes, and not one byte changed in the folder.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Batch.h"
#include "BatchHarness.h"
#include "BmpBuilder.h"
#include "Exceptions.h"
#include "TempDir.h"

namespace {

struct DryRun {
    std::string outcome;  // the failure's message, else the last box's text
    DryRunReport report;
};

DryRun DryRunOf(const std::string& folder, int32_t dx, int32_t dy) {
    DryRun run;
    run.outcome = DryRunFolder(folder, dx, dy, BatchHost{}, run.report).message;
    return run;
}

std::string OutcomeOf(const RecordedRun& run) {
    if (!run.failure.empty()) return run.failure;
    return run.boxes.empty() ? "" : run.boxes.back();
}

// Each frame's size as the files in the folder say, counted.
std::map<std::pair<int32_t, int32_t>, size_t> SizesInFolder(const FolderFiles& files) {
    std::map<std::pair<int32_t, int32_t>, size_t> sizes;
    for (const auto& [name, bytes] : files)
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp" && name.find(kPathDelim) == std::string::npos)
            ++sizes[{static_cast<int32_t>(FieldU32(bytes, 18)), static_cast<int32_t>(FieldU32(bytes, 22))}];
    return sizes;
}

std::map<std::pair<int32_t, int32_t>, size_t> SizesOf(const std::vector<std::pair<CanvasSize, size_t>>& sizes) {
    std::map<std::pair<int32_t, int32_t>, size_t> counted;
    for (const auto& [size, count] : sizes) counted[{size.width, size.height}] = count;
    return counted;
}

std::vector<uint8_t> Rle8Frame() {
    RleStream rle;
    rle.Run(4, 1).EndOfLine().Run(2, 0).Run(2, 1).EndOfLine().EndOfBitmap();
    return MakeBmpFile({.width = 4,
                        .height = 4,
                        .bitCount = 8,
                        .compression = 1,
                        .coloursUsed = 2,
                        .colourTable = {0x102030, 0xFFEEDD}},
                       rle.Bytes());
}

void WriteGoodFolder(const TempDir& dir) {
    WriteBytes(dir.File("a.bmp"), MakeBmp24(10, 6, std::vector<uint32_t>(60, 0x123456)));
    WriteBytes(dir.File("b.bmp"), MakeBmp24(10, 6, std::vector<uint32_t>(60, 0x654321)));
    WriteBytes(dir.File("c.bmp"), MakeBmp24(3, 5, std::vector<uint32_t>(15, 0xABCDEF)));
    WriteBytes(dir.File("d.bmp"), Rle8Frame());
    WriteText(dir.File("liste.txt"), "frames:4\r\ncenterx:10\r\ncentery:2\r\nCenterX:-3:5\r\ncenterx:40\r\n");
}

}  // namespace

TEST(DryRun, ForeseesTheRunAndTouchesNothing) {
    const struct {
        const char* what;
        int32_t dx, dy;
        std::function<void(const TempDir&)> make;
        std::string outcome;  // the start of it
    } cases[] = {
        {"frames of three sizes, one run-length encoded", 21, 4, WriteGoodFolder, "Finished"},
        {"an odd negative dx", -3, -1, WriteGoodFolder, "Finished"},
        {"dx that moves no centerx", 1, 0, WriteGoodFolder, "Finished"},
        {"no list file", 20, 20,
         [](const TempDir& dir) { WriteBytes(dir.File("a.bmp"), MakeBmp24(2, 2, std::vector<uint32_t>(4))); },
         "No Liste.txt File Found"},
        {"a frame that is not a BMP after good ones", 20, 20,
         [](const TempDir& dir) {
             WriteGoodFolder(dir);
             WriteText(dir.File("e.bmp"), "not a picture");
         },
         "Stream read error"},
        {"a canvas cut below nothing", -5, 0, WriteGoodFolder, "Out of system resources"},
        {"a centerx sum beyond 32 bits", 20, 20,
         [](const TempDir& dir) {
             WriteGoodFolder(dir);
             WriteText(dir.File("liste.txt"), "centerx:2147483640\r\n");
         },
         "The centerx value 2147483650 in line 1"},
        {"a centerx that is not a number", 20, 20,
         [](const TempDir& dir) {
             WriteGoodFolder(dir);
             WriteText(dir.File("liste.txt"), "centerx:ten\r\n");
         },
         "'ten' is not a valid integer value"},
        {"an interrupted run's pending folder", 20, 20,
         [](const TempDir& dir) {
             WriteGoodFolder(dir);
             MakeFolder(dir.File(".olvastra-pending"));
         },
         "Finished"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir);
        const FolderFiles before = SnapshotFiles(dir.Path());

        const DryRun dry = DryRunOf(dir.Path(), c.dx, c.dy);
        EXPECT_EQ(dry.outcome.substr(0, c.outcome.size()), c.outcome);
        EXPECT_EQ(SnapshotFiles(dir.Path()), before) << "the dry run changed the folder";

        const RecordedRun run = RecordRun(dir.Path(), c.dx, c.dy);
        EXPECT_EQ(dry.outcome, OutcomeOf(run));
        if (OutcomeOf(run) != "Finished") continue;
        const FolderFiles after = SnapshotFiles(dir.Path());
        EXPECT_EQ(SizesOf(dry.report.sizesBefore), SizesInFolder(before));
        EXPECT_EQ(SizesOf(dry.report.sizesAfter), SizesInFolder(after));
        EXPECT_EQ(dry.report.frames, 4u);
        EXPECT_EQ(dry.report.interrupted != Interrupted::None,
                  before.count(std::string(".olvastra-pending") + kPathDelim) == 1);
    }
}

TEST(DryRun, CountsTheCenterxEntriesThatChangeAndTheirRanges) {
    const struct {
        int32_t dx;
        size_t changed;
        int32_t fromLow, fromHigh, toLow, toHigh;
    } cases[] = {
        {21, 3, -3, 40, 7, 50},
        {-3, 3, -3, 40, -4, 39},
        {1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteGoodFolder(dir);
        const DryRun dry = DryRunOf(dir.Path(), c.dx, 0);
        ASSERT_EQ(dry.outcome, "Finished") << c.dx;
        EXPECT_EQ(dry.report.centerxEntries, 3u) << c.dx;
        EXPECT_EQ(dry.report.centerxChanged, c.changed) << c.dx;
        if (c.changed == 0) continue;
        EXPECT_EQ((std::vector{dry.report.fromLow, dry.report.fromHigh, dry.report.toLow, dry.report.toHigh}),
                  (std::vector{c.fromLow, c.fromHigh, c.toLow, c.toHigh}))
            << c.dx;
    }
}
