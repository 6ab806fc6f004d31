// Replacements of one batch that share their spare files: the replaced
// content of one file takes the new content of the next, so a run frees no
// space per frame. Every file must still end with exactly its own new bytes
// and its own rights, and a replaced file that is still reachable under
// another name must never be written into.
#ifndef _WIN32

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "FileIo.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

void Replace(const std::string& path, const std::vector<uint8_t>& bytes, TSpareFiles& spares) {
    TFileReplacement replacement(path, &spares);
    replacement.Write(bytes);
    replacement.Commit();
}

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(NativePath(path).c_str(), &info), 0) << path;
    return info;
}

class SpareFilesTest : public ::testing::Test {
protected:
    void TearDown() override { SetWriteLimitHookForTesting(nullptr); }
    TempDir dir;
};

}  // namespace

TEST_F(SpareFilesTest, EachFileGetsExactlyItsOwnBytesAndRights) {
    // New content larger and smaller than what the spare held before.
    const struct {
        const char* name;
        size_t oldSize, newSize;
        mode_t mode;
    } files[] = {
        {"a.bmp", 5000, 100, 0600}, {"b.bmp", 10, 3000, 0640}, {"c.bmp", 3000, 20, 0644},
        {"d.bmp", 20, 20, 0600},    {"e.bmp", 0, 4096, 0664},
    };
    for (const auto& f : files) {
        WriteBytes(dir.File(f.name), Bytes(f.oldSize, 1));
        ASSERT_EQ(::chmod(NativePath(dir.File(f.name)).c_str(), f.mode), 0);
    }
    {
        TSpareFiles spares;
        uint8_t seed = 50;
        for (const auto& f : files) Replace(dir.File(f.name), Bytes(f.newSize, seed++), spares);
        seed = 50;
        for (const auto& f : files) {
            EXPECT_EQ(ReadBytes(dir.File(f.name)), Bytes(f.newSize, seed++)) << f.name;
            EXPECT_EQ(StatOf(dir.File(f.name)).st_mode & 07777, f.mode) << f.name;
        }
    }
    // The spares go with the run.
    EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}));
}

TEST_F(SpareFilesTest, TheReplacedFileTakesTheNextFilesContent) {
    WriteBytes(dir.File("a.bmp"), Bytes(300, 1));
    WriteBytes(dir.File("b.bmp"), Bytes(300, 2));
    const ino_t replacedA = StatOf(dir.File("a.bmp")).st_ino;
    TSpareFiles spares;
    Replace(dir.File("a.bmp"), Bytes(400, 3), spares);
    Replace(dir.File("b.bmp"), Bytes(400, 4), spares);
    // Nothing was freed: a's old file now holds b's new content.
    EXPECT_EQ(StatOf(dir.File("b.bmp")).st_ino, replacedA);
    EXPECT_EQ(ReadBytes(dir.File("b.bmp")), Bytes(400, 4));
    EXPECT_EQ(ReadBytes(dir.File("a.bmp")), Bytes(400, 3));
}

TEST_F(SpareFilesTest, AFileWithAnotherNameKeepsItsContentThere) {
    MakeFolder(dir.File("backup"));
    WriteBytes(dir.File("a.bmp"), Bytes(300, 1));
    WriteBytes(dir.File("b.bmp"), Bytes(300, 2));
    WriteBytes(dir.File("c.bmp"), Bytes(300, 3));
    fs::create_hard_link(NativePath(dir.File("a.bmp")), NativePath(dir.File("backup\\a.bmp")));
    {
        TSpareFiles spares;
        Replace(dir.File("a.bmp"), Bytes(500, 4), spares);
        Replace(dir.File("b.bmp"), Bytes(500, 5), spares);
        Replace(dir.File("c.bmp"), Bytes(500, 6), spares);
    }
    EXPECT_EQ(ReadBytes(dir.File("backup\\a.bmp")), Bytes(300, 1));
    EXPECT_EQ(ReadBytes(dir.File("a.bmp")), Bytes(500, 4));
    EXPECT_EQ(ReadBytes(dir.File("b.bmp")), Bytes(500, 5));
    EXPECT_EQ(ReadBytes(dir.File("c.bmp")), Bytes(500, 6));
    EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"a.bmp", "b.bmp", "backup", "c.bmp"}));
}

TEST_F(SpareFilesTest, AFailedWriteIntoASpareKeepsTheFileAndLeavesNothingBehind) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) WriteBytes(dir.File(name), Bytes(300, 1));
    {
        TSpareFiles spares;
        Replace(dir.File("a.bmp"), Bytes(400, 2), spares);
        SetWriteLimitHookForTesting([](size_t n) { return n / 2; });
        EXPECT_THROW(Replace(dir.File("b.bmp"), Bytes(400, 3), spares), EWriteError);
        SetWriteLimitHookForTesting(nullptr);
        Replace(dir.File("c.bmp"), Bytes(400, 4), spares);
        EXPECT_EQ(ReadBytes(dir.File("b.bmp")), Bytes(300, 1));
        EXPECT_EQ(ReadBytes(dir.File("c.bmp")), Bytes(400, 4));
    }
    EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

TEST_F(SpareFilesTest, TheReplacedFilesOfAFolderAreThoseOfEachFrameAlone) {
    MakeFolder(dir.File("real"));
    MakeFolder(dir.File("other"));
    WriteBytes(dir.File("real\\a.bmp"), Bytes(1, 1));
    WriteBytes(dir.File("other\\x.bmp"), Bytes(1, 1));
    fs::create_directory_symlink("real", NativePath(dir.File("seen")));
    fs::create_symlink("a.bmp", NativePath(dir.File("real\\same.bmp")));
    fs::create_symlink("../other/x.bmp", NativePath(dir.File("real\\elsewhere.bmp")));
    fs::create_symlink("gone.bmp", NativePath(dir.File("real\\dangling.bmp")));
    const std::vector<std::string> paths = {
        dir.File("seen\\a.bmp"),         dir.File("seen\\same.bmp"), dir.File("seen\\elsewhere.bmp"),
        dir.File("seen\\dangling.bmp"),  dir.File("seen\\none.bmp"), dir.File("real\\a.bmp"),
        dir.File("other\\x.bmp"),
    };
    const std::vector<std::string> replaced = ReplacedFilePaths(paths);
    ASSERT_EQ(replaced.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(replaced[i], ReplacedFilePath(paths[i])) << paths[i];
    // A frame, a link to it and the frame through the folder's real name are one file.
    EXPECT_EQ(replaced[0], replaced[1]);
    EXPECT_EQ(replaced[0], replaced[5]);
    EXPECT_EQ(replaced[2], replaced[6]);
}

#endif  // _WIN32
