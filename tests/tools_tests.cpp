#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CommonTools.h"
#include "TempDir.h"

namespace {

std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
    return items;
}

std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace

TEST(AddBackslash, FormsAFolderText) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "\\"},     {"C:\\frames", "C:\\frames\\"}, {"C:\\frames\\", "C:\\frames\\"}, {"\\", "\\"},
        {"C:", "C:\\"}, {"C:/frames/", "C:/frames/\\"},  // a forward slash is no separator
        {" ", " \\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddBackslash(c.in), c.out) << "for '" << c.in << "'";
        EXPECT_EQ(AddBackslash(AddBackslash(c.in)), c.out) << "twice for '" << c.in << "'";
    }
}

TEST(ExtractFileExt, TakesEverythingFromTheLastDot) {
    const struct {
        std::string name, ext;
    } cases[] = {
        {"a.b.bmp", ".bmp"}, {"frame", ""}, {".bmp", ".bmp"}, {"a.bmp\\b", ""}, {"x.y:z", ""}, {"dot.", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
}

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A.BMP", "b.bmp", "c.Bmp", "d.bmp.txt", "e.bmpx", "f", ".bmp", ".h.bmp"})
            WriteText(dir.File(name), "x");
        MakeFolder(dir.File("g.bmp"));
        WriteText(dir.File("g.bmp\\inner.bmp"), "x");
    }
    TempDir dir;
};

TEST_F(FindFilesTest, ListsEveryEntryWithTheExtensionInAnyCase) {
    TStringList list;
    list.Add("left over");
    FindFiles(dir.Path(), list, "BMP");
    std::vector<std::string> expected;
    for (const char* name : {"A.BMP", "b.bmp", "c.Bmp", ".bmp", ".h.bmp", "g.bmp"})
        expected.push_back(dir.Folder() + name);
    EXPECT_EQ(Sorted(Items(list)), Sorted(expected));
}

TEST_F(FindFilesTest, GivesTheSamePathsWithOrWithoutTrailingBackslash) {
    TStringList without, with;
    FindFiles(dir.Path(), without, "BMP");
    FindFiles(dir.Folder(), with, "BMP");
    EXPECT_EQ(Items(without), Items(with));
}

TEST_F(FindFilesTest, TrimsBlanksAndControlCharactersFromTheExtension) {
    TStringList plain, padded;
    FindFiles(dir.Path(), plain, "BMP");
    FindFiles(dir.Path(), padded, " \tbmp \r\n");
    EXPECT_EQ(Items(plain), Items(padded));
}

TEST_F(FindFilesTest, KeepsTheCallersFolderTextAsGiven) {
    TStringList list;
    const std::string folder = dir.Path() + "\\.\\";
    FindFiles(folder, list, "bmp");
    ASSERT_EQ(list.Count(), 6);
    for (const auto& item : Items(list)) EXPECT_EQ(item.rfind(folder, 0), 0u) << item;
}

TEST(FindFiles, AMissingFolderOrNoMatchGivesAnEmptyList) {
    TempDir dir;
    WriteText(dir.File("readme.txt"), "x");
    TStringList list;
    list.Add("stale");
    FindFiles(dir.File("missing"), list, "BMP");
    EXPECT_EQ(list.Count(), 0);
    list.Add("stale");
    FindFiles(dir.Path(), list, "BMP");
    EXPECT_EQ(list.Count(), 0);
    list.Add("stale");
    FindFiles(dir.File("readme.txt"), list, "BMP");  // a file, not a folder
    EXPECT_EQ(list.Count(), 0);
}
