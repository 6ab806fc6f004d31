#include <gtest/gtest.h>

#include "Exceptions.h"
#include "FileIo.h"
#include "TempDir.h"

TEST(ErrorBoxText, AppendsAPeriodOnlyAfterBytesThatSortAfterIt) {
    const struct {
        std::string message, shown;
    } cases[] = {
        {"Bitmap image is not valid", "Bitmap image is not valid."},
        {"List index out of bounds (1)", "List index out of bounds (1)"},
        {"value 7", "value 7."},
        {"Stream read error.", "Stream read error."},
        {"Invalid data type for 'Path'", "Invalid data type for 'Path'"},
        {"ends in space ", "ends in space "},
        {"ends in break\n", "ends in break\n"},
        {"ends in slash/", "ends in slash/."},  // '/' comes after '.'
        {"ends in comma,", "ends in comma,"},   // ',' comes before '.'
        {"", ""},
        {"high byte \xE9", "high byte \xE9."},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

class FileIoTest : public ::testing::Test {
protected:
    void TearDown() override { SetWriteLimitHookForTesting(nullptr); }
    TempDir dir;
};

TEST_F(FileIoTest, ReadsTheWholeFile) {
    std::vector<uint8_t> bytes = {0, 1, 2, 255, 13, 10, 0};
    WriteBytes(dir.File("a.bin"), bytes);
    EXPECT_EQ(ReadWholeFile(dir.File("a.bin")), bytes);
    WriteBytes(dir.File("empty.bin"), {});
    EXPECT_TRUE(ReadWholeFile(dir.File("empty.bin")).empty());
}

TEST_F(FileIoTest, OpeningAMissingFileOrAFolderNamesThePathAndTheSystemText) {
    for (const std::string& path : {dir.File("missing.bmp"), dir.Path()}) {
        try {
            ReadWholeFile(path);
            FAIL() << "no failure for " << path;
        } catch (const EFOpenError& e) {
            const std::string prefix = "Cannot open file \"" + path + "\". ";
            const std::string message = e.Message();
            ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
            const std::string reason = message.substr(prefix.size());
            EXPECT_FALSE(reason.empty());
            EXPECT_NE(reason.back(), '.');
            EXPECT_NE(reason.back(), ' ');
            EXPECT_NE(reason.back(), '\n');
        }
    }
}

TEST_F(FileIoTest, FileExistsIsFalseForFolders) {
    WriteText(dir.File("liste.txt"), "");
    MakeFolder(dir.File("sub"));
    EXPECT_TRUE(FileExists(dir.File("liste.txt")));
    EXPECT_FALSE(FileExists(dir.File("sub")));
    EXPECT_FALSE(FileExists(dir.File("none")));
}

TEST_F(FileIoTest, ReplacingGivesTheNewBytesAndLeavesNoTemporaryFile) {
    WriteText(dir.File("f.bmp"), "old content that is longer");
    const std::vector<uint8_t> fresh = {'n', 'e', 'w'};
    ReplaceFileContents(dir.File("f.bmp"), fresh);
    EXPECT_EQ(ReadBytes(dir.File("f.bmp")), fresh);
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"f.bmp"});
}

TEST_F(FileIoTest, AFailedWriteKeepsTheOldBytesAndLeavesNoTemporaryFile) {
    WriteText(dir.File("f.bmp"), "the original");
    for (size_t accepted : {size_t{0}, size_t{3}}) {
        SetWriteLimitHookForTesting([accepted](size_t) { return accepted; });
        const std::vector<uint8_t> fresh(1000, 7);
        try {
            ReplaceFileContents(dir.File("f.bmp"), fresh);
            FAIL() << "no failure";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Stream write error");
        }
        EXPECT_EQ(ReadText(dir.File("f.bmp")), "the original");
        EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"f.bmp"});
    }
}

TEST_F(FileIoTest, ReplacingAFolderFailsAsCannotCreate) {
    MakeFolder(dir.File("g.bmp"));
    try {
        ReplaceFileContents(dir.File("g.bmp"), std::vector<uint8_t>{1});
        FAIL() << "no failure";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot create file \"" + dir.File("g.bmp") + "\". ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"g.bmp"});
}

TEST_F(FileIoTest, AReplacementInPiecesTakesTheFilesPlaceOnlyWhenCommitted) {
    const std::vector<uint8_t> first = {'n', 'e'}, second = {'w'};
    for (const bool commit : {false, true}) {
        WriteText(dir.File("f.bmp"), "the original");
        {
            TFileReplacement replacement(dir.File("f.bmp"));
            replacement.Write(first);
            replacement.Write(second);
            EXPECT_EQ(ReadText(dir.File("f.bmp")), "the original");
            if (commit) replacement.Commit();
        }
        EXPECT_EQ(ReadText(dir.File("f.bmp")), commit ? "new" : "the original");
        EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"f.bmp"});
    }
}

TEST_F(FileIoTest, AFailedPieceEndsTheReplacementAndKeepsTheOldBytes) {
    WriteText(dir.File("f.bmp"), "the original");
    int writes = 0;
    SetWriteLimitHookForTesting([&writes](size_t n) { return ++writes == 2 ? n - 1 : n; });
    TFileReplacement replacement(dir.File("f.bmp"));
    replacement.Write(std::vector<uint8_t>(10, 1));
    EXPECT_THROW(replacement.Write(std::vector<uint8_t>(10, 2)), EWriteError);
    EXPECT_THROW(replacement.Commit(), EWriteError);
    EXPECT_EQ(ReadText(dir.File("f.bmp")), "the original");
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"f.bmp"});
}

TEST_F(FileIoTest, ReadingTheStartGivesAtMostThatManyBytesAndTheWholeSize) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    WriteBytes(dir.File("a.bin"), bytes);
    const struct {
        size_t count;
        std::vector<uint8_t> start;
    } cases[] = {{0, {}}, {2, {1, 2}}, {5, bytes}, {4096, bytes}};
    for (const auto& c : cases) {
        std::vector<uint8_t> start(9, 9);  // whatever it held before
        EXPECT_EQ(ReadFileStart(dir.File("a.bin"), c.count, start), 5u) << c.count;
        EXPECT_EQ(start, c.start) << c.count;
    }
    std::vector<uint8_t> start;
    EXPECT_THROW(ReadFileStart(dir.File("missing.bmp"), 10, start), EFOpenError);
    EXPECT_THROW(ReadFileStart(dir.Path(), 10, start), EFOpenError);
}
