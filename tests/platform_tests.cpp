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
