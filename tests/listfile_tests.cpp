// The list file step: how liste.txt is cut into lines and written back, and
// which lines AdjustListFile rewrites, checked on the bytes of a real file.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "BmpBuilder.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "StringList.h"
#include "TempDir.h"

using namespace std::string_literals;

namespace {

// A folder with its list file, and the two lists the window would hand in.
class ListFileTest : public ::testing::Test {
protected:
    std::string ListPath() const { return FFolder.File("liste.txt"); }
    void WriteList(const std::string& bytes) { WriteText(ListPath(), bytes); }
    std::string ReadList() const { return ReadText(ListPath()); }
    // The step with the file written back as the run's commit leaves it.
    void Adjust(int32_t dx) {
        AdjustListFile(FFolder.Folder(), FListLines, FSplitList, dx,
                       [](const std::string& path, const std::string& text) { WriteText(path, text); });
    }

    // Runs the step; returns the failure's message, or nothing when it passed.
    std::optional<std::string> AdjustCatching(int32_t dx) {
        try {
            Adjust(dx);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::nullopt;
    }

    // A whole batch run over the folder, as "Start resizing" does it.
    std::optional<std::string> RunCatching(int32_t dx) {
        class NoBoxes : public IMessageDialogs {
            void ShowMessage(const std::string&, DialogKind, DialogButton) override {}
        } dialogs;
        BatchHost host{32, {}};
        std::string folderText;
        TStringList frames;
        TImage image;
        try {
            RunBatch(FFolder.Path(), dx, 0, folderText, frames, FListLines, image, dialogs, host);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::nullopt;
    }

    TempDir FFolder;
    TStringList FListLines;
    TStringList FSplitList;
};

// ---------------------------------------------------------------------------
// One line as read and as written (increase 20 unless a row says otherwise).
// A row either gives the line as written or the message that ends the run; a
// run that ends must leave the file byte for byte as it was.

enum class Outcome {
    Written,      // text: the line as written
    Fails,        // text: the exact message that ends the run
    FailsNaming,  // text: what the message must name (its wording is ours)
};

struct LineCase {
    const char* what;
    std::string line;
    int32_t dx;
    Outcome outcome;
    std::string text;
};

const LineCase kLineCases[] = {
    {"plain entry", "centerx:100", 20, Outcome::Written, "centerx:110"},
    {"key keeps its letter case", "CenterX:100", 20, Outcome::Written, "CenterX:110"},
    {"space before the number", "centerx: 100", 20, Outcome::Written, "centerx:110"},
    {"tab before the number", "centerx:\t100", 20, Outcome::Written, "centerx:110"},
    {"two spaces and a leading zero", "centerx:  0100", 20, Outcome::Written, "centerx:110"},
    {"negative value", "centerx:-5", 20, Outcome::Written, "centerx:5"},
    {"plus sign dropped", "centerx:+5", 20, Outcome::Written, "centerx:15"},
    {"dollar hex", "centerx:$1A", 20, Outcome::Written, "centerx:36"},
    {"0x hex", "centerx:0x1A", 20, Outcome::Written, "centerx:36"},
    {"no increase still rewrites", "centerx: 007", 0, Outcome::Written, "centerx:7"},
    {"space behind the key", "centerx :100", 20, Outcome::Written, "centerx :100"},
    {"space in front of the key", " centerx:100", 20, Outcome::Written, " centerx:100"},
    {"braces around the key", "{centerx}:100", 20, Outcome::Written, "{centerx}:100"},
    {"longer key", "centerx_2:5", 20, Outcome::Written, "centerx_2:5"},
    {"shorter key", "center:5", 20, Outcome::Written, "center:5"},
    {"line of spaces", "   ", 20, Outcome::Written, "   "},
    {"space behind the number", "centerx:100 ", 20, Outcome::Fails, "'100 ' is not a valid integer value"},
    {"brace behind the number", "centerx:100}", 20, Outcome::Fails, "'100 ' is not a valid integer value"},
    {"empty value", "centerx:", 20, Outcome::Fails, "'' is not a valid integer value"},
    {"value above the range", "centerx:2147483648", 20, Outcome::Fails, "'2147483648' is not a valid integer value"},
    {"no colon", "centerx", 20, Outcome::Fails, "List index out of bounds (1)"},
    // Decided for this program: the fields behind the value stay, byte for
    // byte; a sum outside 32 bits ends the run naming the sum; a NUL byte is
    // just another byte.
    {"fields behind the value", "centerx:10:5", 20, Outcome::Written, "centerx:20:5"},
    {"fields behind the value keep tabs and braces", "centerx:10:\t{a}  b", 20, Outcome::Written,
     "centerx:20:\t{a}  b"},
    {"NUL byte in another line", "na\0me:5\0"s, 20, Outcome::Written, "na\0me:5\0"s},
    {"NUL byte behind the value", "centerx:1:a\0b"s, 20, Outcome::Written, "centerx:11:a\0b"s},
    {"sum above the range", "centerx:2147483640", 20, Outcome::FailsNaming, "2147483650"},
    {"sum below the range", "centerx:-2147483648", -2, Outcome::FailsNaming, "-2147483649"},
};

// Each row through a whole batch run over a folder with a frame in it: a run
// that ends must leave the frame untouched too.
TEST_F(ListFileTest, EachLineAsReadAndAsWritten) {
    const std::vector<uint8_t> frame = MakeBmp24(4, 1, std::vector<uint32_t>(4, 0x336699));
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.what);
        WriteBytes(FFolder.File("frame.bmp"), frame);
        // LF breaks: any rewrite would turn them into CR LF.
        const std::string before = "name:walk\n" + c.line + "\n";
        WriteList(before);
        const auto failure = RunCatching(c.dx);
        EXPECT_EQ(ReadBytes(FFolder.File("frame.bmp")) == frame, failure.has_value());
        switch (c.outcome) {
            case Outcome::Written:
                EXPECT_EQ(failure, std::nullopt);
                EXPECT_EQ(ReadList(), "name:walk\r\n" + c.text + "\r\n");
                break;
            case Outcome::Fails:
                EXPECT_EQ(failure, c.text);
                EXPECT_EQ(ReadList(), before);
                break;
            case Outcome::FailsNaming:
                ASSERT_TRUE(failure.has_value());
                EXPECT_NE(failure->find(c.text), std::string::npos) << *failure;
                EXPECT_EQ(ReadList(), before);
                break;
        }
    }
}

TEST_F(ListFileTest, RangeFailureIsItsOwnKind) {
    WriteList("centerx:2147483647\r\n");
    EXPECT_THROW(Adjust(2), EListValueRange);
    EXPECT_EQ(ReadList(), "centerx:2147483647\r\n");
}

TEST_F(ListFileTest, FailureInALaterLineWritesNothing) {
    // The first entry is raised in memory before the third one fails.
    const std::string before = "centerx:1\nname:walk\ncenterx:oops\n";
    WriteList(before);
    EXPECT_EQ(AdjustCatching(20), "'oops' is not a valid integer value");
    EXPECT_EQ(ReadList(), before);
}

// ---------------------------------------------------------------------------
// Line breaks: every break kind is read as one, written back as CR LF.

struct BreakCase {
    const char* what;
    std::string before;
    std::string after;
};

const BreakCase kBreakCases[] = {
    {"LF", "a\ncenterx:1\nb\n", "a\r\ncenterx:11\r\nb\r\n"},
    {"lone CR", "a\rcenterx:1\rb\r", "a\r\ncenterx:11\r\nb\r\n"},
    {"CR LF", "a\r\ncenterx:1\r\nb\r\n", "a\r\ncenterx:11\r\nb\r\n"},
    {"LF CR is two breaks", "a\n\rcenterx:1", "a\r\n\r\ncenterx:11\r\n"},
    {"CR CR LF is two breaks", "a\r\r\nb", "a\r\n\r\nb\r\n"},
    {"mixed breaks", "centerx:1\ncenterx:2\rcenterx:3\r\ncenterx:4",
     "centerx:11\r\ncenterx:12\r\ncenterx:13\r\ncenterx:14\r\n"},
    {"missing final break", "a\r\ncenterx:1", "a\r\ncenterx:11\r\n"},
    {"trailing empty line", "centerx:1\r\n\r\n", "centerx:11\r\n\r\n"},
    {"trailing empty line after LF", "a\n\n", "a\r\n\r\n"},
    {"empty lines inside", "\n\ncenterx:1\n\n", "\r\n\r\ncenterx:11\r\n\r\n"},
    {"a lone break", "\n", "\r\n"},
    {"a lone CR", "\r", "\r\n"},
    {"empty file", "", ""},
    {"no centerx entry", "a\nb", "a\r\nb\r\n"},
    // A byte-order mark is just the first bytes of the first line; here it
    // hides the key of an entry.
    {"byte-order mark before a key",
     "\xEF\xBB\xBF"
     "centerx:1\ncenterx:1\n",
     "\xEF\xBB\xBF"
     "centerx:1\r\ncenterx:11\r\n"},
};

TEST_F(ListFileTest, LineBreaksAreReadOnceAndWrittenAsCrLf) {
    for (const auto& c : kBreakCases) {
        SCOPED_TRACE(c.what);
        WriteList(c.before);
        Adjust(20);
        EXPECT_EQ(ReadList(), c.after);
    }
}

TEST_F(ListFileTest, ListHoldsTheLinesAsWritten) {
    FListLines.Add("left from an earlier run");
    WriteList("a\n\rCenterX: 5\rb");
    Adjust(20);
    ASSERT_EQ(FListLines.Count(), 4);
    EXPECT_EQ(FListLines.Get(0), "a");
    EXPECT_EQ(FListLines.Get(1), "");
    EXPECT_EQ(FListLines.Get(2), "CenterX:15");
    EXPECT_EQ(FListLines.Get(3), "b");
}

// ---------------------------------------------------------------------------
// Halves of the increase, truncated toward zero; every entry is rewritten in
// plain decimal even when its number stays.

struct HalfCase {
    int32_t dx;
    std::string after;
};

TEST_F(ListFileTest, ValuesRiseByHalfTheIncrease) {
    const std::string before = "centerx: +0100\nCENTERX:-$10\ncenterx:0\n";
    const HalfCase cases[] = {
        {7, "centerx:103\r\nCENTERX:-13\r\ncenterx:3\r\n"},
        {-7, "centerx:97\r\nCENTERX:-19\r\ncenterx:-3\r\n"},
        {1, "centerx:100\r\nCENTERX:-16\r\ncenterx:0\r\n"},
        {0, "centerx:100\r\nCENTERX:-16\r\ncenterx:0\r\n"},
        {-1, "centerx:100\r\nCENTERX:-16\r\ncenterx:0\r\n"},
        {INT32_MAX, "centerx:1073741923\r\nCENTERX:1073741807\r\ncenterx:1073741823\r\n"},
        {INT32_MIN, "centerx:-1073741724\r\nCENTERX:-1073741840\r\ncenterx:-1073741824\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("dx=" + std::to_string(c.dx));
        WriteList(before);
        Adjust(c.dx);
        EXPECT_EQ(ReadList(), c.after);
    }
}

TEST_F(ListFileTest, TwoRunsRaiseTwice) {
    WriteList("centerx:100\nname:walk\n");
    Adjust(20);
    Adjust(20);
    EXPECT_EQ(ReadList(), "centerx:120\r\nname:walk\r\n");
}

TEST_F(ListFileTest, EveryEntryRisesAndLinesBetweenKeepTheirBytes) {
    WriteList(
        "name:\twalk  \n"
        "centerx:1\n"
        "{frames}:\t{12}\t \n"
        "\t\n"
        "CENTERX:2\n"
        "centery: 40 \n"
        "centerx:3");
    Adjust(20);
    EXPECT_EQ(ReadList(),
              "name:\twalk  \r\n"
              "centerx:11\r\n"
              "{frames}:\t{12}\t \r\n"
              "\t\r\n"
              "CENTERX:12\r\n"
              "centery: 40 \r\n"
              "centerx:13\r\n");
}

// ---------------------------------------------------------------------------
// Files that cannot be read or written.

TEST_F(ListFileTest, MissingListFileCannotBeOpened) {
    const std::string path = FFolder.File("liste.txt");
    const auto failure = AdjustCatching(20);
    ASSERT_TRUE(failure.has_value());
    const std::string start = "Cannot open file \"" + path + "\". ";
    EXPECT_EQ(failure->substr(0, start.size()), start);
    EXPECT_GT(failure->size(), start.size()) << "the system's text is missing";
    EXPECT_TRUE(FolderNames(FFolder.Path()).empty());
}

TEST_F(ListFileTest, FailedWriteLeavesTheFileAsItWas) {
    const std::string before = "centerx:1\nname:walk\n";
    WriteList(before);
    SetWriteLimitHookForTesting([](size_t requested) { return requested / 2; });
    const auto failure = RunCatching(20);
    SetWriteLimitHookForTesting(nullptr);
    EXPECT_EQ(failure, "Stream write error");
    EXPECT_EQ(ReadList(), before);
    EXPECT_EQ(FolderNames(FFolder.Path()), std::vector<std::string>{"liste.txt"});
}

TEST_F(ListFileTest, ListFileNameInAnyLetterCase) {
    // Written by tools that name it "Liste.TXT" too; the file is adjusted in
    // place and keeps its name.
    const std::string path = FFolder.File("Liste.TXT");
    WriteText(path, "centerx:1\n");
    Adjust(20);
    EXPECT_EQ(ReadText(path), "centerx:11\r\n");
    EXPECT_EQ(FolderNames(FFolder.Path()), std::vector<std::string>{"Liste.TXT"});
}

// ---------------------------------------------------------------------------
// TStringList's index rule.

TEST(StringList, IndexOutsideTheListFailsNamingTheIndex) {
    TStringList list;
    list.Add("a");
    list.Add("b");
    for (int index : {-1, 2, 5}) {
        SCOPED_TRACE(index);
        const std::string message = "List index out of bounds (" + std::to_string(index) + ")";
        try {
            (void)list.Get(index);
            ADD_FAILURE() << "Get did not fail";
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), message);
        }
        try {
            list.Put(index, "x");
            ADD_FAILURE() << "Put did not fail";
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    list.Put(1, "c");
    EXPECT_EQ(list.Get(0), "a");
    EXPECT_EQ(list.Get(1), "c");
}

}  // namespace
