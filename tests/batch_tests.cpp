#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "Batch.h"
#include "BmpBuilder.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "TempDir.h"
#include "Transaction.h"

namespace {

struct Box {
    std::string text;
    DialogKind kind;
    DialogButton button;
};

class RecordingDialogs : public IMessageDialogs {
public:
    void ShowMessage(const std::string& text, DialogKind kind, DialogButton button) override {
        boxes.push_back({text, kind, button});
    }
    std::vector<Box> boxes;
};

// A picture whose every pixel differs, so that a shifted or flipped copy shows.
std::vector<uint32_t> Gradient(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x + y) & 0xFF)));
    return pixels;
}

TBitmap PictureOf(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    TBitmap picture;
    picture.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.Row(y)[x] = pixels[static_cast<size_t>(y * width + x)];
    return picture;
}

// What the enlarged canvas must show, pixel by pixel, worked out the slow way.
uint32_t ExpectedPixel(const TBitmap& picture, int32_t dx, int32_t dy, int32_t x, int32_t y) {
    const int32_t sx = x - dx / 2;
    const int32_t sy = y - dy;
    if (sx >= 0 && sy >= 0 && sx < picture.Width() && sy < picture.Height()) return picture.Pixel(sx, sy) & 0xFFFFFF;
    return picture.Width() && picture.Height() ? picture.Pixel(0, 0) & 0xFFFFFF : 0;
}

}  // namespace

TEST(DrawEnlarged, PlacesThePictureCentredAndFlushWithTheBottom) {
    const struct {
        int32_t w, h, dx, dy, W, H;
    } cases[] = {
        {100, 80, 20, 20, 120, 100},  // 10 new columns each side, 20 rows on top
        {100, 80, 21, 20, 121, 100},  // the odd column goes right
        {100, 80, -20, -10, 80, 70},  // crops 10 left, 10 right, 10 on top
        {100, 80, -21, 0, 79, 80},    // crops 10 left, 11 right
        {5, 3, 0, 0, 5, 3},          {1, 1, 7, 3, 8, 4}, {3, 2, -1, -1, 2, 1},
    };
    for (const auto& c : cases) {
        TBitmap picture = PictureOf(c.w, c.h, Gradient(c.w, c.h));
        TBitmap surface;
        DrawEnlarged(picture, c.dx, c.dy, surface);
        ASSERT_EQ(surface.Width(), c.W);
        ASSERT_EQ(surface.Height(), c.H);
        for (int32_t y = 0; y < c.H; ++y)
            for (int32_t x = 0; x < c.W; ++x)
                ASSERT_EQ(surface.Pixel(x, y), ExpectedPixel(picture, c.dx, c.dy, x, y))
                    << "at " << x << "," << y << " for " << c.w << "x" << c.h << " dx=" << c.dx << " dy=" << c.dy;
    }
}

TEST(DrawEnlarged, TheFillIsTheTopLeftColourAndTheCopyIsOpaque) {
    TBitmap picture = PictureOf(2, 1, {0x123456, 0xABCDEF});
    TBitmap surface;
    surface.SetSize(4, 2);
    std::fill_n(surface.Bits(), 8, 0x777777u);  // whatever the surface held before
    DrawEnlarged(picture, 2, 1, surface);
    EXPECT_EQ(PixelsOf(surface), (std::vector<uint32_t>{0x123456, 0x123456, 0x123456, 0x123456,  //
                                                        0x123456, 0x123456, 0xABCDEF, 0x123456}));
}

TEST(DrawEnlarged, AnEmptyPictureGivesABlackCanvas) {
    TBitmap empty, surface;
    DrawEnlarged(empty, 30, 40, surface);
    ASSERT_EQ(surface.Width(), 30);
    ASSERT_EQ(surface.Height(), 40);
    EXPECT_EQ(surface.Pixel(0, 0), 0u);
    EXPECT_EQ(surface.Pixel(29, 39), 0u);
}

TEST(EnlargedSize, RefusesNegativeAndHugeCanvases) {
    const struct {
        int32_t width, height, dx, dy;
        CanvasFault fault;
    } cases[] = {
        {16, 16, -20, 0, CanvasFault::Negative},
        {16, 16, 0, -17, CanvasFault::Negative},
        {4, 4, -100, 20, CanvasFault::Negative},
        {1, 1, INT32_MAX, 0, CanvasFault::TooLarge},      // width overflows 32 bits
        {20000, 20000, 0, 0, CanvasFault::TooLarge},      // more than 2^28 pixels
        {0, 0, 3000000, 2000000, CanvasFault::TooLarge},  // 6e12 pixels
        {16, 16, -16, -30, CanvasFault::None},            // one side 0: an empty canvas
        {16384, 16384, 0, 0, CanvasFault::None},          // 2^28 pixels: the largest
        {16, 16, 20, 20, CanvasFault::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanvasFaultOf(c.width, c.height, c.dx, c.dy), c.fault)
            << c.width << "x" << c.height << " by " << c.dx << "," << c.dy;
        if (c.fault != CanvasFault::None)
            EXPECT_THROW(EnlargedSize(c.width, c.height, c.dx, c.dy), EOutOfResources);
        else
            EXPECT_NO_THROW(EnlargedSize(c.width, c.height, c.dx, c.dy));
    }
    const CanvasSize zeroWide = EnlargedSize(16, 16, -16, -30);  // one side 0: an empty canvas
    EXPECT_EQ(zeroWide.width, 0);
    EXPECT_EQ(zeroWide.height, 0);
}

class BatchRun : public ::testing::Test {
protected:
    void TearDown() override { SetWriteLimitHookForTesting(nullptr); }

    void Run(int32_t dx, int32_t dy, int depth = 32) { RunIn(dir.Path(), dx, dy, depth); }
    void RunIn(const std::string& folder, int32_t dx, int32_t dy, int depth = 32) {
        BatchHost host{depth, {}};
        RunBatch(folder, dx, dy, FFolder, FFrameFiles, FListLines, Image1, dialogs, host);
    }
    // Runs and returns the failure's message.
    std::string RunFailing(int32_t dx, int32_t dy, const std::string& folder = {}) {
        try {
            RunIn(folder.empty() ? dir.Path() : folder, dx, dy);
        } catch (const Exception& e) {
            return e.Message();
        }
        ADD_FAILURE() << "the run did not fail";
        return {};
    }
    std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& folder = {}) {
        const std::string path = folder.empty() ? dir.Path() : folder;
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& name : FolderNames(path)) {
            const std::string file = Join(path, name);
            if (!std::filesystem::is_directory(file)) files[name] = ReadBytes(file);
        }
        return files;
    }
    TBitmap Load(const std::string& name) {
        TBitmap picture;
        picture.LoadFromBytes(ReadBytes(dir.File(name)));
        return picture;
    }

    TempDir dir;
    RecordingDialogs dialogs;
    std::string FFolder;
    TStringList FFrameFiles, FListLines;
    TImage Image1;
};

TEST_F(BatchRun, EnlargesEveryFrameAndRaisesCenterx) {
    const auto pixels = Gradient(10, 8);
    WriteBytes(dir.File("a.bmp"), MakeBmp24(10, 8, pixels));
    const std::vector<uint32_t> palette = {0x102030, 0xA0B0C0, 0xFFFFFF};
    WriteBytes(dir.File("b.BMP"), MakeBmp8(3, 2, palette, std::vector<uint8_t>{1, 0, 2, 2, 2, 0}));
    WriteText(dir.File("liste.txt"), "frames:2\ncenterx:100\n");
    WriteText(dir.File("notes.txt"), "not a frame");

    Run(20, 20);

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Finished");
    EXPECT_EQ(dialogs.boxes[0].kind, DialogKind::None);
    EXPECT_EQ(dialogs.boxes[0].button, DialogButton::Ok);
    EXPECT_EQ(FFolder, dir.Folder());
    EXPECT_EQ(FFrameFiles.Count(), 2);
    EXPECT_EQ(ReadText(dir.File("liste.txt")), "frames:2\r\ncenterx:110\r\n");
    EXPECT_EQ(ReadText(dir.File("notes.txt")), "not a frame");

    const auto a = ReadBytes(dir.File("a.bmp"));
    EXPECT_EQ(FieldU16(a, 28), 32);  // bits per pixel
    TBitmap big = Load("a.bmp");
    ASSERT_EQ(big.Width(), 30);
    ASSERT_EQ(big.Height(), 28);
    TBitmap original = PictureOf(10, 8, pixels);
    for (int32_t y = 0; y < 28; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(big.Pixel(x, y), ExpectedPixel(original, 20, 20, x, y));

    TBitmap small = Load("b.BMP");
    ASSERT_EQ(small.Width(), 23);
    ASSERT_EQ(small.Height(), 22);
    EXPECT_EQ(small.Pixel(0, 0), 0xA0B0C0u);    // the palette colour of the top-left pixel
    EXPECT_EQ(small.Pixel(11, 20), 0x102030u);  // picture pixel (1, 0)
    EXPECT_EQ(small.Pixel(12, 20), 0xFFFFFFu);  // picture pixel (2, 0)

    // The surface shows the last frame at its size.
    const std::string last = FFrameFiles.Get(1);
    TBitmap lastFrame;
    lastFrame.LoadFromBytes(ReadBytes(last));
    EXPECT_TRUE(Image1.HasPicture);
    EXPECT_EQ(Image1.Width, lastFrame.Width());
    EXPECT_EQ(Image1.Height, lastFrame.Height());
    EXPECT_EQ(PixelsOf(Image1.Picture), PixelsOf(lastFrame));
}

TEST_F(BatchRun, WritesAtTheGivenDepth) {
    const struct {
        int depth;
        uint32_t expected;
    } cases[] = {{32, 0x83C5F7}, {24, 0x83C5F7}, {16, 0x80C0F0}};
    for (const auto& c : cases) {
        WriteBytes(dir.File("a.bmp"), MakeBmp24(1, 1, std::vector<uint32_t>{0x83C5F7}));
        WriteText(dir.File("liste.txt"), "");
        Run(2, 2, c.depth);
        const auto bytes = ReadBytes(dir.File("a.bmp"));
        EXPECT_EQ(FieldU16(bytes, 28), c.depth);
        TBitmap picture = Load("a.bmp");
        // Widening 5 bits back to 8 repeats the top bits: compare the top 5.
        const uint32_t mask = c.depth == 16 ? 0xF8F8F8 : 0xFFFFFF;
        EXPECT_EQ(picture.Pixel(1, 2) & mask, c.expected) << "depth " << c.depth;
    }
}

// --depth keep: each frame at its own depth, the same files on one thread
// and on workers, the depth in the run's record, and undo gives back every
// frame byte for byte.
TEST_F(BatchRun, KeepWritesEachFrameAtItsOwnDepthOnOneThreadAndOnWorkers) {
    const std::vector<uint32_t> table = {0x102030, 0xA0B0C0, 0xFFFFFF};
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int bits;
    } frames[] = {
        {"1.bmp",
         MakeBmpFile({.width = 5, .height = 3, .bitCount = 1, .colourTable = {0x102030, 0xF0E0D0}},
                     std::vector<uint8_t>(12, 0xA5)),
         1},
        {"4-rle.bmp",
         MakeBmpFile({.width = 5, .height = 3, .bitCount = 4, .compression = 2, .coloursUsed = 3, .colourTable = table},
                     RleStream().Run(5, 0x12).EndOfLine().Run(3, 0x20).Bytes()),
         4},
        {"8.bmp", MakeBmp8(3, 2, table, std::vector<uint8_t>{1, 0, 2, 2, 2, 0}), 8},
        {"8-core.bmp",
         MakeBmpFile(
             {.headerSize = 12, .width = 2, .height = 2, .bitCount = 8, .colourTable = std::vector<uint32_t>(256, 7)},
             std::vector<uint8_t>(8, 9)),
         8},
        {"16-565.bmp",
         MakeBmpFile({.width = 2, .height = 2, .bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}},
                     std::vector<uint8_t>(8, 0x5A)),
         16},
        {"24.bmp", MakeBmp24(4, 3, Gradient(4, 3)), 24},
        {"32.bmp", MakeBmpFile({.width = 2, .height = 1, .bitCount = 32}, std::vector<uint8_t>(8, 0x33)), 32},
        {"empty.bmp", {}, 32},  // no depth of its own
    };
    std::map<std::string, std::vector<uint8_t>> written;
    // The window's run, then runs for a host that shows nothing: the
    // frames streamed from file to file, on one worker and on three.
    const struct {
        int workers;
        bool shows;
    } hosts[] = {{1, true}, {3, true}, {1, false}, {3, false}};
    for (const auto [workers, shows] : hosts) {
        const std::string folder = dir.File("w" + std::to_string(workers) + (shows ? "" : "-streamed"));
        MakeFolder(folder);
        for (const auto& f : frames) WriteBytes(Join(folder, f.name), f.file);
        WriteText(Join(folder, "liste.txt"), "centerx:10\n");
        const auto before = Snapshot(folder);
        BatchHost host{kKeepFrameDepth, {}, workers};
        host.showsPicture = shows;
        TImage image;
        RunBatch(folder, 3, 2, FFolder, FFrameFiles, FListLines, image, dialogs, host);
        const auto after = Snapshot(folder);
        for (const auto& f : frames) {
            const std::vector<uint8_t>& file = after.at(f.name);
            EXPECT_EQ(FieldU32(file, 14), 40u) << f.name;
            EXPECT_EQ(FieldU16(file, 28), f.bits) << f.name << " with " << workers << " workers";
        }
        if (workers == 1 && shows) {
            written = after;
            // Image1 shows the last frame as it was written.
            TBitmap last;
            last.LoadFromBytes(ReadBytes(FFrameFiles.Get(FFrameFiles.Count() - 1)));
            EXPECT_EQ(PixelsOf(image.Picture), PixelsOf(last));
        } else {
            EXPECT_EQ(after, written) << workers << " workers" << (shows ? "" : ", streamed");
            EXPECT_FALSE(image.HasPicture);
        }
        StoreRecord record;
        ASSERT_TRUE(ParseRecord(ReadText(Join(folder, ".olvastra", "record")), record));
        EXPECT_EQ(record.depth, kKeepFrameDepth);
        ASSERT_EQ(UndoFolder(folder + kPathDelim).end, RunEnd::Finished);
        EXPECT_EQ(Snapshot(folder), before) << workers << " workers";
    }
}

TEST_F(BatchRun, TwoRunsEnlargeTwice) {
    WriteBytes(dir.File("a.bmp"), MakeBmp24(4, 3, Gradient(4, 3)));
    WriteText(dir.File("liste.txt"), "centerx:5\r\n");
    Run(20, 20);
    Run(20, 20);
    TBitmap picture = Load("a.bmp");
    EXPECT_EQ(picture.Width(), 44);
    EXPECT_EQ(picture.Height(), 43);
    EXPECT_EQ(ReadText(dir.File("liste.txt")), "centerx:25\r\n");
}

TEST_F(BatchRun, AnEmptyFrameFileBecomesABlackCanvas) {
    WriteBytes(dir.File("empty.bmp"), {});
    WriteText(dir.File("liste.txt"), "");
    Run(30, 40);
    TBitmap picture = Load("empty.bmp");
    ASSERT_EQ(picture.Width(), 30);
    ASSERT_EQ(picture.Height(), 40);
    EXPECT_EQ(picture.Pixel(15, 20), 0u);
}

TEST_F(BatchRun, WithoutAListFileShowsTheWarningAndTouchesNothing) {
    WriteBytes(dir.File("a.bmp"), MakeBmp24(2, 2, Gradient(2, 2)));
    FFrameFiles.Add("from the last run");
    for (bool asFolder : {false, true}) {
        if (asFolder) MakeFolder(dir.File("liste.txt"));
        const auto before = Snapshot();
        dialogs.boxes.clear();
        Run(20, 20);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, "No Liste.txt File Found. Aborting.\nPlease enter the correct Folder");
        EXPECT_EQ(dialogs.boxes[0].kind, DialogKind::Warning);
        EXPECT_EQ(dialogs.boxes[0].button, DialogButton::Abort);
        EXPECT_EQ(Snapshot(), before);
        ASSERT_EQ(FFrameFiles.Count(), 1);
        EXPECT_EQ(FFrameFiles.Get(0), "from the last run");
        EXPECT_EQ(FFolder, dir.Folder());
    }
}

TEST_F(BatchRun, AFolderWithoutFramesStillRewritesTheListFile) {
    WriteText(dir.File("liste.txt"), "centerx:1\n");
    Image1.Width = 7;
    Run(20, 20);
    EXPECT_EQ(ReadText(dir.File("liste.txt")), "centerx:11\r\n");
    EXPECT_EQ(dialogs.boxes.back().text, "Finished");
    EXPECT_EQ(Image1.Width, 7);
    EXPECT_FALSE(Image1.HasPicture);
}

// A bad frame anywhere in the folder stops the run before anything is
// written, so the folder is never left half done.
TEST_F(BatchRun, ABadFrameEndsTheRunBeforeAnythingIsWritten) {
    using Maker = std::function<void(const std::string& frame)>;
    const struct {
        const char* what;
        Maker make;
        int32_t dx;
        std::string message;
    } cases[] = {
        {"a text file named .bmp", [](const std::string& f) { WriteText(f, "A text file that only ends in .bmp\r\n"); },
         20, "Bitmap image is not valid"},
        {"a frame too small for a negative increase",
         [](const std::string& f) { WriteBytes(f, MakeBmp24(16, 16, Gradient(16, 16))); }, -20,
         "Out of system resources"},
        {"a header cut short",
         [](const std::string& f) {
             WriteBytes(f, {'B', 'M', 0, 0});
         },
         20, "Stream read error"},
        {"a sub-folder named .bmp", [](const std::string& f) { MakeFolder(f); }, 20, "Cannot open file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = dir.File("case" + std::to_string(n++));
        MakeFolder(folder);
        for (const char* name : {"a.bmp", "b.bmp", "d.bmp", "e.bmp"})
            WriteBytes(Join(folder, name), MakeBmp24(30, 20, Gradient(30, 20)));
        c.make(Join(folder, "c.bmp"));
        WriteText(Join(folder, "liste.txt"), "centerx:100\n");
        const auto before = Snapshot(folder);
        dialogs.boxes.clear();
        const std::string message = RunFailing(c.dx, 0, folder);
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what;
        EXPECT_EQ(Snapshot(folder), before) << c.what;
        EXPECT_TRUE(dialogs.boxes.empty()) << c.what;
    }
}

TEST_F(BatchRun, AFailedWriteChangesNothingAndLeavesNothingBehind) {
    WriteBytes(dir.File("a.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
    WriteText(dir.File("liste.txt"), "centerx:100\n");
    // The list file is staged first, then the frame: the disk fills up at the frame.
    int writes = 0;
    SetWriteLimitHookForTesting([&writes](size_t requested) { return ++writes == 1 ? requested : requested / 2; });
    const auto before = Snapshot();
    EXPECT_EQ(RunFailing(20, 20), "Stream write error");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"a.bmp", "liste.txt"}));
}

TEST_F(BatchRun, AFailedListFileWriteTouchesNoFrame) {
    WriteBytes(dir.File("a.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
    WriteText(dir.File("liste.txt"), "centerx:100\n");
    SetWriteLimitHookForTesting([](size_t) { return size_t{0}; });
    const auto before = Snapshot();
    EXPECT_EQ(RunFailing(20, 20), "Stream write error");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(BatchRun, TheFolderTextIsTakenWithOrWithoutSeparator) {
    WriteText(dir.File("liste.txt"), "");
    BatchHost host{32, {}};
    RunBatch(dir.Folder(), 0, 0, FFolder, FFrameFiles, FListLines, Image1, dialogs, host);
    EXPECT_EQ(FFolder, dir.Folder());
    EXPECT_EQ(dialogs.boxes.back().text, "Finished");
}

#ifndef _WIN32
// Natively the list file is found in any letter case, as Windows does.
TEST_F(BatchRun, FindsTheListFileInAnyLetterCase) {
    WriteText(dir.File("Liste.TXT"), "centerx:1\n");
    Run(20, 0);
    EXPECT_EQ(ReadText(dir.File("Liste.TXT")), "centerx:11\r\n");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{".olvastra", "Liste.TXT"}));
}

// Natively "\" is a character of a name: the frame "back\slash.bmp" is
// enlarged, and put back by an undo; "slash.bmp" in the sub-folder "back"
// is no frame of the folder and stays as it is.
TEST_F(BatchRun, ABackslashIsACharacterOfAFrameName) {
    WriteBytes(dir.File("back\\slash.bmp"), MakeBmp24(4, 3, Gradient(4, 3)));
    MakeFolder(dir.File("back"));
    const std::vector<uint8_t> inner = MakeBmp24(5, 2, Gradient(5, 2));
    WriteBytes(dir.File(Join("back", "slash.bmp")), inner);
    WriteText(dir.File("liste.txt"), "centerx:5\n");
    const auto before = Snapshot();
    Run(2, 2);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Finished");
    ASSERT_EQ(FFrameFiles.Count(), 1);
    EXPECT_EQ(FFrameFiles.Get(0), dir.File("back\\slash.bmp"));
    EXPECT_EQ(Load("back\\slash.bmp").Width(), 6);
    EXPECT_EQ(ReadBytes(dir.File(Join("back", "slash.bmp"))), inner);
    ASSERT_EQ(UndoFolder(dir.Folder()).end, RunEnd::Finished);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(FolderNames(dir.File("back")), std::vector<std::string>{"slash.bmp"});
}

// A frame reached through a symbolic link stays a link; the file it names
// is replaced.
TEST_F(BatchRun, ASymbolicLinkToAFrameStaysALink) {
    MakeFolder(dir.File("store"));
    WriteBytes(dir.File(Join("store", "real.bmp")), MakeBmp24(2, 2, Gradient(2, 2)));
    std::filesystem::create_symlink("store/real.bmp", dir.File("link.bmp"));
    WriteText(dir.File("liste.txt"), "");
    Run(2, 2);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bmp")));
    EXPECT_EQ(Load(Join("store", "real.bmp")).Width(), 4);
}

// On worker threads too, a frame that is a link to another enlarges that
// file once, and still counts as a frame done.
TEST_F(BatchRun, WorkersEnlargeAFileWithTwoNamesOnce) {
    WriteBytes(dir.File("a.bmp"), MakeBmp24(2, 2, Gradient(2, 2)));
    WriteBytes(dir.File("c.bmp"), MakeBmp24(3, 2, Gradient(3, 2)));
    std::filesystem::create_symlink("a.bmp", dir.File("b.bmp"));
    WriteText(dir.File("liste.txt"), "");
    std::vector<size_t> progress;
    BatchHost host{32, [&](size_t done, size_t) { progress.push_back(done); }, 2};
    RunBatch(dir.Path(), 2, 2, FFolder, FFrameFiles, FListLines, Image1, dialogs, host);
    EXPECT_EQ(Load("a.bmp").Width(), 4);
    EXPECT_EQ(Load("c.bmp").Width(), 5);
    EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3}));
}

namespace {

struct Rights {
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool operator==(const Rights&) const = default;
};

Rights RightsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

void PrintTo(const Rights& r, std::ostream* out) {
    *out << std::oct << r.mode << std::dec << " " << r.owner << ":" << r.group;
}

}  // namespace

class KeptRights : public BatchRun {
protected:
    void SetUp() override { FUmask = ::umask(077); }  // would narrow the new files' rights
    void TearDown() override {
        ::umask(FUmask);
        BatchRun::TearDown();
    }

    // A frame and the list file of this owner and group, with rights the
    // umask would narrow and a setgid bit, and for root a setuid bit, which
    // a change of owner drops (a write by anyone else drops it anyway):
    // both keep them through a run and its undo.
    void ExpectKeptThroughARunAndItsUndo(uid_t owner, gid_t group) {
        WriteBytes(dir.File("a.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
        WriteText(dir.File("liste.txt"), "centerx:1\n");
        const int setuid = ::geteuid() == 0 ? 04000 : 0;
        for (const auto& [name, mode] : {std::pair{"a.bmp", setuid | 0764}, std::pair{"liste.txt", 02664}}) {
            const std::string native = dir.File(name);
            ASSERT_EQ(::chown(native.c_str(), owner, group), 0) << std::strerror(errno);
            ASSERT_EQ(::chmod(native.c_str(), static_cast<mode_t>(mode)), 0) << std::strerror(errno);
        }
        const Rights frame = RightsOf(dir.File("a.bmp")), list = RightsOf(dir.File("liste.txt"));

        Run(2, 2);
        ASSERT_EQ(Load("a.bmp").Width(), 6);
        EXPECT_EQ(RightsOf(dir.File("a.bmp")), frame) << "after the run";
        EXPECT_EQ(RightsOf(dir.File("liste.txt")), list) << "after the run";

        ASSERT_EQ(UndoFolder(dir.Folder()).end, RunEnd::Finished);
        ASSERT_EQ(Load("a.bmp").Width(), 4);
        EXPECT_EQ(RightsOf(dir.File("a.bmp")), frame) << "after the undo";
        EXPECT_EQ(RightsOf(dir.File("liste.txt")), list) << "after the undo";
    }

    mode_t FUmask = 0;
};

TEST_F(KeptRights, AReplacedFileKeepsItsRights) {
    ExpectKeptThroughARunAndItsUndo(::geteuid(), ::getegid());
}

// Root's new files would be root's: each replaced file gets back the owner
// and group the old one had.
TEST_F(KeptRights, ARunAsRootKeepsTheOwnerAndGroupOfEachFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    ExpectKeptThroughARunAndItsUndo(65534, 65534);
}
#endif

// The run on worker threads against the run on the calling thread: the same
// files, the same message, the same progress and the same size of Image1
// (which shows no picture: no host of workers shows one), also when a frame
// fails to be written and the run stops there.
TEST_F(BatchRun, WorkersGiveTheFilesAndMessagesOfTheRunOnOneThread) {
    const int kFrames = 9;
    // Frame k is (3 + k) x 2, so that each written file has a size of its
    // own and the "disk" can fill up at exactly one frame.
    auto frameName = [](int k) { return std::string("f").append(std::to_string(k)).append(".bmp"); };
    auto makeFolder = [&](const std::string& folder) {
        MakeFolder(folder);
        for (int k = 0; k < kFrames; ++k) {
            const std::string name = Join(folder, frameName(k));
            const int32_t w = 3 + k;
            if (k % 3 == 1) {
                WriteBytes(name, MakeBmp8(w, 2, std::vector<uint32_t>{0x102030, 0xF0E0D0},
                                          std::vector<uint8_t>(static_cast<size_t>(w) * 2, 1)));
            } else {
                WriteBytes(name, MakeBmp24(w, 2, Gradient(w, 2)));
            }
        }
        WriteText(Join(folder, "liste.txt"), "centerx:100\n");
    };
    // At 32 bits the pixels go out in one write of their own, after the header.
    auto writtenSize = [](int k) { return static_cast<size_t>(3 + k + 5) * 4 * (2 + 3); };  // dx 5, dy 3

    struct Outcome {
        std::string message;
        std::vector<size_t> progress;
        std::map<std::string, std::vector<uint8_t>> files;
        int32_t width, height;
        bool hasPicture;
    };
    auto run = [&](const std::string& folder, int workers, int failingFrame) {
        SetWriteLimitHookForTesting(nullptr);
        if (failingFrame >= 0) {
            const size_t failing = writtenSize(failingFrame);
            SetWriteLimitHookForTesting([failing](size_t n) { return n == failing ? n / 2 : n; });
        }
        Outcome outcome;
        BatchHost host{32, [&](size_t done, size_t) { outcome.progress.push_back(done); }, workers};
        FFrameFiles.Clear();
        TImage image;
        try {
            RunBatch(folder, 5, 3, FFolder, FFrameFiles, FListLines, image, dialogs, host);
            outcome.message = dialogs.boxes.back().text;
        } catch (const Exception& e) {
            outcome.message = e.Message();
        }
        outcome.files = Snapshot(folder);
        outcome.width = image.Width;
        outcome.height = image.Height;
        outcome.hasPicture = image.HasPicture;
        return outcome;
    };

    // The order in which the run takes the frames: the folder's own.
    const std::string probe = dir.File("probe");
    makeFolder(probe);
    const auto original = Snapshot(probe);
    run(probe, 1, -1);
    std::vector<int> order;
    for (int i = 0; i < FFrameFiles.Count(); ++i) {
        const std::string& path = FFrameFiles.Get(i);
        order.push_back(std::stoi(path.substr(path.rfind(kPathDelim) + 2)));
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(kFrames));

    int n = 0;
    for (const int failingPosition : {-1, 0, 4, kFrames - 1}) {
        const int failingFrame = failingPosition < 0 ? -1 : order[static_cast<size_t>(failingPosition)];
        const std::string one = dir.File("one" + std::to_string(n));
        makeFolder(one);
        const Outcome expected = run(one, 1, failingFrame);
        EXPECT_EQ(expected.message, failingPosition < 0 ? "Finished" : "Stream write error");
        // All frames are replaced, or none.
        int replaced = 0;
        for (int k = 0; k < kFrames; ++k) {
            replaced += expected.files.at(frameName(k)) != original.at(frameName(k));
        }
        EXPECT_EQ(replaced, failingPosition < 0 ? kFrames : 0);
        for (const int workers : {2, 3, 8}) {
            const std::string many = dir.File("many" + std::to_string(n++));
            makeFolder(many);
            const Outcome got = run(many, workers, failingFrame);
            const std::string what = "workers=" + std::to_string(workers) + " failing=" + std::to_string(failingFrame);
            EXPECT_EQ(got.message, expected.message) << what;
            EXPECT_EQ(got.progress, expected.progress) << what;
            EXPECT_EQ(got.files, expected.files) << what;
            EXPECT_EQ(got.width, expected.width) << what;
            EXPECT_EQ(got.height, expected.height) << what;
            EXPECT_FALSE(got.hasPicture) << what;
        }
        EXPECT_TRUE(expected.hasPicture);  // the run on one thread shows its frames
    }
}
