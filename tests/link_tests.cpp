// Frames that are links. A symbolic link stays a link and the file it leads
// to is enlarged, once per run however many frames lead to it. A hard link
// is a second name of the same file: the frame gets a new file of its own,
// and a name outside the folder (a backup made with hard links) keeps the
// picture it had.
#ifndef _WIN32

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Batch.h"
#include "BatchHarness.h"
#include "Bitmap.h"
#include "BmpBuilder.h"
#include "FileIo.h"
#include "TempDir.h"
#include "Transaction.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint32_t> Gradient(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < width * height; ++i) pixels.push_back(static_cast<uint32_t>(i * 0x0A1B2C) & 0xFFFFFF);
    return pixels;
}

// Width and height as the file's header gives them.
std::pair<uint32_t, uint32_t> SizeOf(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return {FieldU32(bytes, 18), FieldU32(bytes, 22)};
}

fs::path Native(const std::string& path) {
    return fs::path(path);
}

}  // namespace

TEST(LinkedFrame, EveryFileIsEnlargedOnceAndLinksStayLinks) {
    const struct {
        const char* what;
        const char* target;  // where the link leads, relative to the folder
        const char* link;
    } cases[] = {
        {"a link to another frame of the folder", "a.bmp", "b.bmp"},
        {"two links to one file outside the folder", "store/real.bmp", "b.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeFolder(dir.File("store"));
        WriteBytes(dir.File("a.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
        WriteBytes(dir.File(Join("store", "real.bmp")), MakeBmp24(4, 4, Gradient(4, 4)));
        fs::create_symlink(c.target, Native(dir.File(c.link)));
        fs::create_symlink(c.target, Native(dir.File("c.bmp")));
        WriteText(dir.File("liste.txt"), "centerx:1\n");

        const RecordedRun outcome = RecordRun(dir.Path(), 20, 20);

        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Finished"});
        EXPECT_TRUE(fs::is_symlink(Native(dir.File(c.link))));
        EXPECT_TRUE(fs::is_symlink(Native(dir.File("c.bmp"))));
        EXPECT_EQ(SizeOf(dir.File(c.target)), std::make_pair(24u, 24u));
        EXPECT_EQ(SizeOf(dir.File("a.bmp")), std::make_pair(24u, 24u));
        EXPECT_EQ(FolderNames(dir.Path()),
                  (std::vector<std::string>{".olvastra", "a.bmp", "b.bmp", "c.bmp", "liste.txt", "store"}));
        EXPECT_EQ(FolderNames(dir.File("store")), std::vector<std::string>{"real.bmp"});
    }
}

TEST(LinkedFrame, AHardLinkedFrameGetsAFileOfItsOwnAndTheOtherNamesKeepTheirPicture) {
    TempDir dir;
    MakeFolder(dir.File("backup"));
    const auto original = MakeBmp24(4, 4, Gradient(4, 4));
    WriteBytes(dir.File("a.bmp"), original);
    fs::create_hard_link(Native(dir.File("a.bmp")), Native(dir.File("b.bmp")));                  // the same frame twice
    fs::create_hard_link(Native(dir.File("a.bmp")), Native(dir.File(Join("backup", "a.bmp"))));  // a backup
    WriteText(dir.File("liste.txt"), "centerx:1\n");

    const RecordedRun outcome = RecordRun(dir.Path(), 20, 20);

    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Finished"});
    // Each name of the folder is enlarged once, not once per name.
    EXPECT_EQ(SizeOf(dir.File("a.bmp")), std::make_pair(24u, 24u));
    EXPECT_EQ(SizeOf(dir.File("b.bmp")), std::make_pair(24u, 24u));
    EXPECT_EQ(ReadBytes(dir.File("a.bmp")), ReadBytes(dir.File("b.bmp")));
    EXPECT_EQ(ReadBytes(dir.File(Join("backup", "a.bmp"))), original);
    EXPECT_EQ(fs::hard_link_count(Native(dir.File("a.bmp"))), 1u);
    EXPECT_EQ(fs::hard_link_count(Native(dir.File("b.bmp"))), 1u);
    // The undo store keeps the old content as further names of the backup's
    // file, one per frame name, not as copies.
    EXPECT_EQ(fs::hard_link_count(Native(dir.File(Join("backup", "a.bmp")))), 3u);

    // Undone, the frame names are names of the backup's file again.
    ASSERT_EQ(UndoFolder(dir.Folder()).end, RunEnd::Finished);
    EXPECT_TRUE(fs::equivalent(Native(dir.File("a.bmp")), Native(dir.File(Join("backup", "a.bmp")))));
    EXPECT_TRUE(fs::equivalent(Native(dir.File("b.bmp")), Native(dir.File(Join("backup", "a.bmp")))));
    EXPECT_EQ(fs::hard_link_count(Native(dir.File(Join("backup", "a.bmp")))), 3u);
    EXPECT_EQ(ReadBytes(dir.File("a.bmp")), original);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"a.bmp", "b.bmp", "backup", "liste.txt"}));
}

#endif  // _WIN32
