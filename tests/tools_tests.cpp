#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CommonTools.h"
#include "TempDir.h"

namespace {

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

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
    // The system's separator: "\" on Windows; elsewhere "/", and "\" is a
    // character of a name there.
    const struct {
        std::string in, onWindows, elsewhere;
    } cases[] = {
        {"", "\\", "/"},
        {"C:\\frames", "C:\\frames\\", "C:\\frames/"},
        {"C:\\frames\\", "C:\\frames\\", "C:\\frames\\/"},
        {"\\", "\\", "\\/"},
        {"C:", "C:\\", "C:/"},
        {"C:/frames/", "C:/frames/\\", "C:/frames/"},
        {"/tmp/frames", "/tmp/frames\\", "/tmp/frames/"},
        {"/", "/\\", "/"},
        {" ", " \\", " /"},
    };
    for (const auto& c : cases) {
        const std::string& out = kOnWindows ? c.onWindows : c.elsewhere;
        EXPECT_EQ(AddBackslash(c.in), out) << "for '" << c.in << "'";
        EXPECT_EQ(AddBackslash(AddBackslash(c.in)), out) << "twice for '" << c.in << "'";
    }
}

TEST(ExtractFileExt, TakesEverythingFromTheLastDot) {
    // The extension ends where the folder part does: at "\" or ":" on
    // Windows, at "/" only elsewhere.
    const struct {
        std::string name, onWindows, elsewhere;
    } cases[] = {
        {"a.b.bmp", ".bmp", ".bmp"}, {"frame", "", ""},
        {".bmp", ".bmp", ".bmp"},    {"dot.", ".", "."},
        {"a.bmp\\b", "", ".bmp\\b"}, {"a.bmp/b", ".bmp/b", ""},
        {"x.y:z", "", ".y:z"},       {"back\\slash.bmp", ".bmp", ".bmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractFileExt(c.name), kOnWindows ? c.onWindows : c.elsewhere) << c.name;
}

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A.BMP", "b.bmp", "c.Bmp", "d.bmp.txt", "e.bmpx", "f", ".bmp", ".h.bmp"})
            WriteText(dir.File(name), "x");
        MakeFolder(dir.File("g.bmp"));
        WriteText(dir.File(Join("g.bmp", "inner.bmp")), "x");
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

TEST_F(FindFilesTest, GivesTheSamePathsWithOrWithoutTrailingSeparator) {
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
    const std::string folder = dir.File(".") + kPathDelim;
    FindFiles(folder, list, "bmp");
    ASSERT_EQ(list.Count(), 6);
    for (const auto& item : Items(list)) EXPECT_EQ(item.rfind(folder, 0), 0u) << item;
}

#ifndef _WIN32
// Natively "\" is a character of a name: "back\slash.bmp" is an entry of
// the folder, "slash.bmp" in its sub-folder "back" is none.
TEST(FindFiles, TakesABackslashForPartOfTheName) {
    TempDir dir;
    WriteText(dir.File("back\\slash.bmp"), "x");
    MakeFolder(dir.File("back"));
    WriteText(dir.File(Join("back", "slash.bmp")), "x");
    TStringList list;
    FindFiles(dir.Path(), list, "bmp");
    EXPECT_EQ(Items(list), std::vector<std::string>{dir.Path() + "/back\\slash.bmp"});
}
#endif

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
