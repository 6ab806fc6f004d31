// The BMP codec: every reading rule, every refusal with its exact text, the
// run-length decoder, the writer, and the size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BatchHarness.h"
#include "Bitmap.h"
#include "BmpBuilder.h"
#include "EncodeBmp.h"
#include "Exceptions.h"

// --- Allocation watch -------------------------------------------------------
// Replaces the global allocator for this test program, so that a test can ask
// how large the largest single allocation was while it watched.

namespace {
std::atomic<bool> gWatchAllocations{false};
std::atomic<size_t> gLargestAllocation{0};
// While watched, an allocation larger than this fails as if memory ran out.
std::atomic<size_t> gRefuseAbove{std::numeric_limits<size_t>::max()};
// Called through a pointer the compiler cannot see through, so that it does
// not pair the inlined delete with a new expression and warn of a mismatch.
void (*volatile gRelease)(void*) = [](void* p) { std::free(p); };
}  // namespace

// Records the request size before deciding whether to refuse it, so a refused request still counts
// as the largest seen. Outside a watch it neither records nor refuses and behaves like a plain
// malloc-backed allocator.
void* operator new(std::size_t size) {
    if (gWatchAllocations.load(std::memory_order_relaxed)) {
        size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
        // compare_exchange_weak reloads `seen` when it fails, so the loop ends as soon as the
        // stored maximum is at least `size`. A spurious failure or a racing larger store just
        // causes another check.
        while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
        }
        // With a limit of 256 KiB, a request for 800 000 bytes is first recorded as the largest
        // and then fails here with std::bad_alloc, as a real shortage would.
        if (size > gRefuseAbove.load(std::memory_order_relaxed)) throw std::bad_alloc();
    }
    // malloc(0) may return a null pointer, which would be taken for a failure. Asking for one byte
    // keeps a zero-size new from throwing.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both plain and sized delete free through gRelease, matching the malloc in operator new. The size
// argument is not used.
void operator delete(void* p) noexcept {
    gRelease(p);
}
void operator delete(void* p, std::size_t) noexcept {
    gRelease(p);
}

namespace {

// The largest single allocation made while `action` ran.
size_t LargestAllocationDuring(const std::function<void()>& action) {
    // The maximum is reset before the watch is switched on, so allocations from an earlier action
    // cannot leak into this result.
    gLargestAllocation = 0;
    gWatchAllocations = true;
    try {
        action();
    } catch (...) {
        gWatchAllocations = false;
        throw;
    }
    gWatchAllocations = false;
    // Reads the atomic after the watch has stopped, so no further allocation can raise it.
    return gLargestAllocation;
}

// Runs `action` with every allocation over `limit` bytes failing.
void WithAllocationsUpTo(size_t limit, const std::function<void()>& action) {
    // The limit only bites while the watch is on, and that happens inside LargestAllocationDuring.
    // Allocations made between this line and the call are never refused.
    gRefuseAbove = limit;
    try {
        LargestAllocationDuring(action);
    } catch (...) {
        // The limit is lifted on both the throwing and the normal path, so a failed action cannot
        // leave later tests unable to allocate.
        gRefuseAbove = std::numeric_limits<size_t>::max();
        throw;
    }
    gRefuseAbove = std::numeric_limits<size_t>::max();
}

// The exact failure texts the codec must produce; every refusal test compares against one of these
// three strings.
const std::string kNotValid = "Bitmap image is not valid";
const std::string kReadError = "Stream read error";
const std::string kOutOfResources = "Out of system resources";

// The file in a buffer of exactly its size, so that a read past its end is
// caught by the address sanitizer even where a vector has spare capacity.
std::vector<uint8_t> Exact(const std::vector<uint8_t>& file) {
    return std::vector<uint8_t>(file.begin(), file.end());
}

// Loads the file into a fresh picture and returns the text FailureOf reports, which the tests
// compare with the message constants.
std::string LoadFailure(const std::vector<uint8_t>& file) {
    const auto exact = Exact(file);
    return FailureOf([&] {
        TBitmap picture;
        picture.LoadFromBytes(exact);
    });
}

// The same as LoadFailure, but only the header check runs, over the whole file held in memory.
std::string HeaderFailure(const std::vector<uint8_t>& file) {
    const auto exact = Exact(file);
    return FailureOf([&] { ReadBmpHeader(exact); });
}

// Loads from an exact-size copy, so reads past the end are caught in every reading test, not only
// the refusal tests.
TBitmap Load(const std::vector<uint8_t>& file) {
    TBitmap picture;
    picture.LoadFromBytes(Exact(file));
    return picture;
}

// Shortens the file to `length` bytes to simulate a file that ends early. A length beyond the size
// would instead pad with zero bytes.
std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t length) {
    file.resize(length);
    return file;
}

// The file with one 32-bit field overwritten, e.g. a header size that
// the builder would otherwise make true.
std::vector<uint8_t> WithU32(std::vector<uint8_t> file, size_t offset, uint32_t value) {
    // Writes little-endian, byte i taking bits 8i to 8i+7; for example, 1000 (0x3E8) becomes E8 03
    // 00 00. `offset + 4` must not exceed the file size.
    for (size_t i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return file;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Values of the compression field: plain, 8-bit run-length, 4-bit run-length, and channel masks.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// Colours are written 0xRRGGBB, the form PixelsOf and Pixel report them in.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// A 2 x 2 24-bit frame, stored bottom-up: the top row is red, green; the
// bottom row is blue, white.
std::vector<uint8_t> TwoByTwoRows() {
    // Each row is 2 pixels of 3 bytes (6 bytes), padded to BmpRowSize(2, 24), which is 8 bytes.
    // The first vector is the first stored row, which a bottom-up file shows at the bottom.
    return PadRows({{0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF},   // bottom: blue, white (B, G, R each)
                    {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}},  // top: red, green
                   BmpRowSize(2, 24));
}

}  // namespace

// --- Reading rules: whole file, file header, info header --------------------

TEST(BmpReading, EmptyFileIsAZeroByZeroPictureReplacingThePreviousOne) {
    // A 2 x 2 picture is loaded first, so the 0 x 0 result shows the empty file replaced the old
    // contents rather than merely leaving a fresh picture empty.
    TBitmap picture = Load(MakeBmpFile({.width = 2, .height = 2}, TwoByTwoRows()));
    picture.LoadFromBytes({});
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    // The header check treats an empty file as a valid empty frame, flagged by emptyFile, not as a
    // read error.
    EXPECT_TRUE(ReadBmpHeader({}).emptyFile);
}

TEST(BmpReading, PositiveHeightStoresRowsBottomUp) {
    const TBitmap picture = Load(MakeBmpFile({.width = 2, .height = 2}, TwoByTwoRows()));
    ASSERT_EQ(picture.Width(), 2);
    ASSERT_EQ(picture.Height(), 2);
    // PixelsOf lists the top row first. The first stored row (blue, white) therefore comes last.
    EXPECT_EQ(PixelsOf(picture), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
}

TEST(BmpReading, NegativeHeightStoresRowsTopDown) {
    const TBitmap picture = Load(MakeBmpFile({.width = 2, .height = -2}, TwoByTwoRows()));
    ASSERT_EQ(picture.Height(), 2);
    // With a negative height the first stored row is the top, so blue and white now lead, and the
    // reported height is the absolute value.
    EXPECT_EQ(PixelsOf(picture), (std::vector<uint32_t>{kBlue, kWhite, kRed, kGreen}));
    EXPECT_TRUE(ReadBmpHeader(MakeBmpFile({.width = 2, .height = -2})).topDown);
}

TEST(BmpReading, PixelOffsetFieldIsIgnoredPixelsFollowTheColourTable) {
    // 2 x 1, 8 bits, two table entries; pixels use index 1 then 0.
    const std::vector<uint32_t> table = {kRed, kBlue};
    // One offset points inside the header, one just past the pixel data, and one at the largest
    // value. All three give the same pixels, which the reader takes from right after the 14 + 40
    // header bytes and 8 table bytes.
    for (const uint32_t offset : {1u, 54u + 8u + 64u, 0xFFFFFFFFu}) {
        const auto file = MakeBmpFile(
            {.pixelOffset = offset, .width = 2, .height = 1, .bitCount = 8, .coloursUsed = 2, .colourTable = table},
            std::vector<uint8_t>{1, 0, 0, 0});
        EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kBlue, kRed})) << "offset " << offset;
    }
}

TEST(BmpReading, CoreHeaderHasSixteenBitFieldsAndThreeByteTableEntries) {
    // 3 x 2, 8 bits: a core header always has the default 256-entry table of
    // RGBTRIPLEs; entry i is i * 0x010101 except entries 7 and 9.
    std::vector<uint32_t> table(256);
    // A grey ramp in which every entry differs from its neighbours; entries 7 and 9 are changed so
    // that reading the wrong entry would show.
    for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010101;
    table[7] = 0x123456;
    table[9] = 0xABCDEF;
    // The first stored row {7, 9, 200} is the bottom. The top row {9, 9, 7} is expected first as
    // 0xABCDEF, 0xABCDEF, 0x123456, and index 200 (0xC8) becomes 0xC8C8C8.
    const auto rows = PadRows({{7, 9, 200}, {9, 9, 7}}, BmpRowSize(3, 8));
    const TBitmap picture =
        Load(MakeBmpFile({.headerSize = 12, .width = 3, .height = 2, .bitCount = 8, .colourTable = table}, rows));
    EXPECT_EQ(PixelsOf(picture), (std::vector<uint32_t>{0xABCDEF, 0xABCDEF, 0x123456, 0x123456, 0xABCDEF, 0xC8C8C8}));
}

TEST(BmpReading, CoreHeaderAt24BitsHasNoTable) {
    // Pixels follow the 12-byte core header directly when there are 24 bits per pixel, since no
    // table is read.
    const TBitmap picture = Load(MakeBmpFile({.headerSize = 12, .width = 2, .height = 2}, TwoByTwoRows()));
    EXPECT_EQ(PixelsOf(picture), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
}

TEST(BmpReading, CoreHeaderSizesAreUnsigned) {
    // 40000 and 60000 would be negative as signed 16-bit values.
    const BmpHeaderInfo info = ReadBmpHeader(MakeBmpFile({.headerSize = 12, .width = 40000, .height = 6000}));
    EXPECT_EQ(info.width, 40000);
    EXPECT_EQ(info.height, 6000);
    EXPECT_EQ(ReadBmpHeader(MakeBmpFile({.headerSize = 12, .width = 1, .height = 60000})).height, 60000);
    // A core height is read as unsigned, so a core header can never describe a top-down frame.
    EXPECT_FALSE(info.topDown);
}

TEST(BmpReading, LongerInfoHeadersAreReadWhole) {
    // The colour table and pixels follow the whole header, whatever its size.
    for (const uint32_t headerSize : {40u, 56u, 64u, 108u, 124u, 200u}) {
        const auto file = MakeBmpFile({.headerSize = headerSize,
                                       .width = 2,
                                       .height = 1,
                                       .bitCount = 8,
                                       .coloursUsed = 2,
                                       .colourTable = {kGreen, kWhite}},
                                      std::vector<uint8_t>{1, 0, 0, 0});
        // Index 1 then 0 maps to white then green; a header read short or long would take table or
        // pixel bytes from the wrong place.
        EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kWhite, kGreen})) << "header size " << headerSize;
    }
}

TEST(BmpReading, ZeroWidthOrHeightGivesAnEmptyPictureOfThatSize) {
    // pictureHeight is the absolute height, so 0 x -3 gives a picture 0 wide and 3 high, while 5 x
    // 0 has height 0.
    const struct { int32_t width, height, pictureHeight; } cases[] = {{0, 5, 5}, {5, 0, 0}, {0, 0, 0}, {0, -3, 3}};
    for (const auto& c : cases) {
        const TBitmap picture = Load(MakeBmpFile({.width = c.width, .height = c.height}));
        EXPECT_EQ(picture.Width(), c.width) << c.width << "x" << c.height;
        EXPECT_EQ(picture.Height(), c.pictureHeight) << c.width << "x" << c.height;
    }
}

// --- Reading rules: colour table --------------------------------------------

TEST(BmpColourTable, DefaultLengthIsTwoSixteenOr256Entries) {
    // With colours used 0 the table has 2^bpp entries. Every entry is a
    // different colour; the first pixel uses the last entry, so the pixels
    // are found only if the whole default table was skipped.
    for (const uint16_t bpp : {uint16_t{1}, uint16_t{4}, uint16_t{8}}) {
        // Gives 2, 16 and 256 entries for 1, 4 and 8 bits.
        const uint32_t entries = 1u << bpp;
        std::vector<uint32_t> table(entries);
        // Each entry is (i + 1) * 0x010203 cut to 24 bits.
        for (uint32_t i = 0; i < entries; ++i) table[i] = (0x010203 * (i + 1)) & 0xFFFFFF;
        // The first pixel's bits are all ones, the last index: the top bit for 1 bit (index 1),
        // the high nibble for 4 bits (index 15), the whole byte for 8 bits (index 255). The second
        // pixel is index 0.
        const uint8_t lastFirst = bpp == 1 ? 0x80 : bpp == 4 ? 0xF0 : 0xFF;
        const auto file = MakeBmpFile({.width = 2, .height = 1, .bitCount = bpp, .colourTable = table},
                                      std::vector<uint8_t>{lastFirst, 0, 0, 0});
        EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{table.back(), table.front()})) << "bpp " << bpp;
    }
}

TEST(BmpColourTable, ColoursUsedSetsTheLengthAndIndicesBeyondItAreBlack) {
    // 5 x 1, 8 bits, 3 entries: index 0 is red, so black pixels cannot come
    // from it.
    const auto file =
        MakeBmpFile({.width = 5, .height = 1, .bitCount = 8, .coloursUsed = 3, .colourTable = {kRed, kGreen, kBlue}},
                    PadRows({{2, 3, 1, 255, 0}}, 8));
    // Index 3 equals the table length and index 255 lies far beyond it; both come back black,
    // while 2, 1 and 0 come from the table.
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kBlue, kBlack, kGreen, kBlack, kRed}));
}

TEST(BmpColourTable, FourBitColoursUsedBelowSixteen) {
    // 4 x 1, 4 bits, 2 entries: indices 2 to 15 are black.
    const auto file =
        MakeBmpFile({.width = 4, .height = 1, .bitCount = 4, .coloursUsed = 2, .colourTable = {kRed, kWhite}},
                    std::vector<uint8_t>{0x10, 0xF2, 0, 0});
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kWhite, kRed, kBlack, kBlack}));
}

TEST(BmpColourTable, ATableAboveEightBitsIsSkipped) {
    // At 24 bits the two table entries are still written after the header. The pixels being right
    // shows the reader skipped exactly coloursUsed entries.
    const auto file =
        MakeBmpFile({.width = 2, .height = 2, .coloursUsed = 2, .colourTable = {kRed, kGreen}}, TwoByTwoRows());
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
}

TEST(BmpColourTable, MoreThan256EntriesUsesTheFirst256AndSkipsTheRest) {
    std::vector<uint32_t> table(300);
    // Distinct entries 0x000100 * i + 7. The reader keeps entries 0 to 255 and must skip the other
    // 44 entries (176 bytes) to find the pixels.
    for (uint32_t i = 0; i < 300; ++i) table[i] = 0x000100 * i + 7;
    const auto file = MakeBmpFile({.width = 3, .height = 1, .bitCount = 8, .coloursUsed = 300, .colourTable = table},
                                  std::vector<uint8_t>{255, 0, 44, 0});
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{table[255], table[0], table[44]}));
}

TEST(BmpColourTable, OneBitFramesKeepTheirTwoColours) {
    // 10 x 1: the leftmost pixel is the top bit of the first byte.
    const auto file = MakeBmpFile({.width = 10, .height = 1, .bitCount = 1, .colourTable = {0x123456, 0xABCDEF}},
                                  std::vector<uint8_t>{0b10110000, 0b01000000, 0, 0});
    const uint32_t a = 0x123456, b = 0xABCDEF;
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{b, a, b, b, a, a, a, a, a, b}));
}

TEST(BmpColourTable, FourBitPixelsTakeTheHighNibbleFirst) {
    std::vector<uint32_t> table(16);
    for (uint32_t i = 0; i < 16; ++i) table[i] = i * 0x111111;
    // The byte 0x1E gives indices 1 and 14, and the high nibble of 0x70 gives 7. The low nibble 0
    // lies past the width of 3 and is not drawn.
    const auto file = MakeBmpFile({.width = 3, .height = 1, .bitCount = 4, .colourTable = table},
                                  std::vector<uint8_t>{0x1E, 0x70, 0, 0});
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{0x111111, 0xEEEEEE, 0x777777}));
}

// --- Reading rules: 16 and 32 bits, masks -----------------------------------

TEST(BmpDirectColour, Rgb16Is555WidenedByBitReplicationTopBitIgnored) {
    // In 5-5-5, red is bits 10 to 14, green bits 5 to 9, and blue bits 0 to 4. Each 5-bit value v
    // is widened to v << 3 | v >> 2, so 31 becomes 255 and 0 stays 0.
    const struct {
        uint16_t stored;
        uint32_t pixel;
    } cases[] = {
        {0x7FFF, kWhite},    // 31 widens to 255
        {0xFFFF, kWhite},    // the top bit is not part of any channel
        {0x8000, kBlack},    //
        {0x7C00, kRed},      //
        {0x03E0, kGreen},    //
        {0x001F, kBlue},     //
        {0x0001, 0x000008},  // 1: 1 << 3 | 1 >> 2
        {0x0010, 0x000084},  // 16: 16 << 3 | 16 >> 2
        {0x4210, 0x848484},  // 16 in every channel
        {0x3DEF, 0x7B7B7B},  // 15: 15 << 3 | 15 >> 2
    };
    for (const auto& c : cases) {
        const auto file = MakeBmpFile({.width = 1, .height = 1, .bitCount = 16},
                                      std::vector<uint8_t>{uint8_t(c.stored & 0xFF), uint8_t(c.stored >> 8), 0, 0});
        EXPECT_EQ(Load(file).Pixel(0, 0), c.pixel) << std::hex << "stored 0x" << c.stored;
    }
}

TEST(BmpDirectColour, Rgb32FourthByteIsNotAlpha) {
    // 2 x 1, 32 bits, BI_RGB: fourth bytes 0xFF and 0x80 must be dropped.
    const auto file =
        MakeBmpFile({.width = 2, .height = 1, .bitCount = 32}, std::vector<uint8_t>{3, 2, 1, 0xFF, 6, 5, 4, 0x80});
    // Stored bytes are blue, green, red, then the dropped byte, so 3, 2, 1 reads as 0x010203.
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{0x010203, 0x040506}));
}

// Each channel is shifted down to its mask's lowest bit and widened by repeating its bits, then
// cut to the top 8 bits when wider. For 3-bit channels, 0x1CA gives red 7 (0xFF), green 1
// (0b00100100, 0x24) and blue 2 (0b01001001, 0x49).
TEST(BmpDirectColour, BitfieldsOfAnyWidthAreWidenedToEightBits) {
    const struct {
        const char* name;
        uint16_t bpp;
        uint32_t red, green, blue;
        uint32_t stored;
        uint32_t pixel;
    } cases[] = {
        {"565 white", 16, 0xF800, 0x07E0, 0x001F, 0xFFFF, kWhite},
        {"565 green 1 of 6 bits", 16, 0xF800, 0x07E0, 0x001F, 0x0020, 0x000400},
        {"565 green 32 of 6 bits", 16, 0xF800, 0x07E0, 0x001F, 0x0400, 0x008200},
        {"565 red 1 of 5 bits", 16, 0xF800, 0x07E0, 0x001F, 0x0800, 0x080000},
        {"555 as bitfields", 16, 0x7C00, 0x03E0, 0x001F, 0x7FFF, kWhite},
        {"444 at the top", 16, 0xF000, 0x0F00, 0x00F0, 0x8A5F, 0x88AA55},
        {"1-bit channels", 16, 0x4, 0x2, 0x1, 0x5, 0xFF00FF},
        {"3-bit channels", 16, 0x1C0, 0x38, 0x7, 0x1CA, 0xFF2449},
        {"blue channel missing", 16, 0xF800, 0x07E0, 0, 0xFFFF, 0xFFFF00},
        {"all channels missing", 16, 0, 0, 0, 0xFFFF, kBlack},
        {"888 plain", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xAB123456, 0x123456},
        {"888 swapped", 32, 0x0000FF, 0x00FF00, 0xFF0000, 0x00123456, 0x563412},
        {"888 in the top bytes", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x12345678, 0x123456},
        {"10-10-10 keeps the top 8 bits", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0x3FFFFDFF, 0xFFFF7F},
        {"one 32-bit channel", 32, 0xFFFFFFFF, 0, 0, 0x80FFFFFF, 0x800000},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pixel = {uint8_t(c.stored), uint8_t(c.stored >> 8), uint8_t(c.stored >> 16),
                                      uint8_t(c.stored >> 24)};
        // A 16-bit pixel keeps its two low bytes, and the row is then padded to 4 bytes; a 32-bit
        // pixel already fills its row.
        if (c.bpp == 16) pixel.resize(2);
        pixel.resize(4, 0);
        const auto file = MakeBmpFile({.width = 1,
                                       .height = 1,
                                       .bitCount = c.bpp,
                                       .compression = kBiBitfields,
                                       .masks = {c.red, c.green, c.blue}},
                                      pixel);
        EXPECT_EQ(Load(file).Pixel(0, 0), c.pixel) << c.name;
    }
}

TEST(BmpDirectColour, MasksLieInsideHeadersOf52BytesAndMore) {
    // 565 masks inside a V4 and a V5 header; the pixel follows the header
    // directly, with no masks after it.
    for (const uint32_t headerSize : {52u, 108u, 124u}) {
        const auto file = MakeBmpFile({.headerSize = headerSize,
                                       .width = 2,
                                       .height = 1,
                                       .bitCount = 16,
                                       .compression = kBiBitfields,
                                       .masks = {0xF800, 0x07E0, 0x001F}},
                                      std::vector<uint8_t>{0x00, 0xF8, 0xE0, 0x07});
        EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kRed, kGreen})) << "header size " << headerSize;
    }
}

// --- Reading rules: how many pixel bytes are read ---------------------------

TEST(BmpPixelData, AFileEndingInsideItsPixelsLeavesTheMissingPixelsBlack) {
    // 3 x 3, 24 bits, rows of 12 bytes, bottom-up. Cut at every length: a
    // pixel is there only when all of its bytes are.
    const int32_t w = 3, h = 3;
    // A row of 3 pixels is 9 bytes, padded to 12, so the full data is 36 bytes.
    const size_t rowSize = BmpRowSize(w, 24);
    std::vector<uint8_t> rows(rowSize * h, 0);
    std::vector<uint32_t> full(w * h);
    for (int32_t i = 0; i < h; ++i) {  // stored row i is picture row h - 1 - i
        for (int32_t x = 0; x < w; ++x) {
            // For example, stored row 0 at x = 0 holds 0x11 in all three bytes, which reads back
            // as grey 0x111111.
            const auto value = static_cast<uint8_t>(0x10 * (i + 1) + x + 1);  // never 0, so black is telling
            for (int k = 0; k < 3; ++k) rows[size_t(i) * rowSize + size_t(x) * 3 + size_t(k)] = value;
            full[size_t(h - 1 - i) * w + size_t(x)] = value * 0x010101u;
        }
    }
    // Tries every length from no pixel bytes to all 36.
    for (size_t length = 0; length <= rows.size(); ++length) {
        std::vector<uint32_t> expected(full.size(), kBlack);
        for (int32_t i = 0; i < h; ++i) {
            for (int32_t x = 0; x < w; ++x) {
                // A pixel counts only when its last byte is inside the cut. At length 5 the pixel
                // at bytes 0 to 2 is present, while the pixel at bytes 3 to 5 needs length 6 and
                // stays black.
                if (size_t(i) * rowSize + size_t(x) * 3 + 3 <= length) {
                    expected[size_t(h - 1 - i) * w + size_t(x)] = full[size_t(h - 1 - i) * w + size_t(x)];
                }
            }
        }
        const auto file = MakeBmpFile({.width = w, .height = h}, Cut(rows, length));
        EXPECT_EQ(PixelsOf(Load(file)), expected) << "pixel bytes " << length;
    }
}

TEST(BmpPixelData, ImageSizeFieldLimitsThePixelBytesRead) {
    // The whole 2 x 2 is in the file, but the image size says one row.
    const auto file = MakeBmpFile({.width = 2, .height = -2, .imageSize = 8}, TwoByTwoRows());
    EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kBlue, kWhite, kBlack, kBlack}));
}

TEST(BmpPixelData, ImageSizeFieldLargerThanTheRowsNeedIsFine) {
    // The sizes include one that is not a whole number of rows and the largest value; trailing
    // bytes beyond the rows must not disturb the picture.
    for (const uint32_t imageSize : {17u, 1000u, 0xFFFFFFFFu}) {
        const auto file = MakeBmpFile({.width = 2, .height = 2, .imageSize = imageSize},
                                      Concat(TwoByTwoRows(), {1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(PixelsOf(Load(file)), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}))
            << "image size " << imageSize;
    }
}

TEST(BmpPixelData, ASmallerFrameReusesTheBufferAndKeepsNothingOfTheLargerOne) {
    TBitmap picture;
    picture.LoadFromBytes(MakeBmp24(4, 4, std::vector<uint32_t>(16, kWhite)));
    // The buffer address is taken before the second load, so the test can require that the smaller
    // frame reuses it.
    const uint32_t* buffer = picture.Bits();
    // 2 x 2 whose file ends after its first stored row: the top row is
    // missing and must be black, not left white from the first frame.
    picture.LoadFromBytes(MakeBmpFile({.width = 2, .height = 2}, Cut(TwoByTwoRows(), 8)));
    EXPECT_EQ(picture.Bits(), buffer);
    EXPECT_EQ(PixelsOf(picture), (std::vector<uint32_t>{kBlack, kBlack, kBlue, kWhite}));
}

// --- Refusals: every bad header, through the header check and a full load ---

namespace {

// One bad file: a name for failure output, the bytes, and the exact text the refusal must carry.
struct BadFrame {
    std::string name;
    std::vector<uint8_t> file;
    std::string message;
};

std::vector<BadFrame> BadFrames() {
    // A good 2 x 2 file from which most bad files are made by cutting or by overwriting a field.
    const auto valid = MakeBmpFile({.width = 2, .height = 2}, TwoByTwoRows());
    auto withSignature = [&](std::string s) {
        return MakeBmpFile({.signature = std::move(s), .width = 2, .height = 2}, TwoByTwoRows());
    };
    // Gives each header-only case 64 bytes of zero pixels, so a refusal must come from the header
    // and not from missing pixel data.
    auto header = [](BmpFields f) { return MakeBmpFile(f, std::vector<uint8_t>(64, 0)); };
    // Sizes with no pixel data at all, so the size limit must refuse before any pixel is read.
    auto size = [](int32_t w, int32_t h) { return MakeBmpFile({.width = w, .height = h}); };
    const std::vector<uint32_t> table256(256, kWhite);
    const std::vector<uint32_t> table300(300, kWhite);

    // Offsets follow the layout: a 14-byte file header whose header-size field sits at bytes 14 to
    // 17, then the info header, masks and table. A short file header is a read error even with a
    // bad signature. A table running past the file is a read error even at 24 bits. The size limit
    // passes 16384 x 16384 (2^28 pixels) but refuses 16385 x 16384, and refuses a side over 2^28
    // even with height 0.
    return {
        // File header.
        {"signature BA", withSignature("BA"), kNotValid},
        {"signature MB", withSignature("MB"), kNotValid},
        {"signature bm", withSignature("bm"), kNotValid},
        {"one byte", {'B'}, kReadError},
        {"signature only", {'B', 'M'}, kReadError},
        {"13 bytes", Cut(valid, 13), kReadError},
        {"13 bytes, not BM: the file header is read whole first", Cut(withSignature("XY"), 13), kReadError},
        {"file header only", Cut(valid, 14), kReadError},
        // Info header.
        {"ends inside the header size", Cut(valid, 16), kReadError},
        {"ends inside a 40-byte header", Cut(valid, 14 + 39), kReadError},
        {"ends inside a core header", Cut(MakeBmpFile({.headerSize = 12, .width = 2, .height = 2}), 14 + 11),
         kReadError},
        {"ends inside a 124-byte header", Cut(MakeBmpFile({.headerSize = 124}), 14 + 100), kReadError},
        {"header size larger than the file", WithU32(valid, 14, 1000), kReadError},
        {"header size 0xFFFFFFFF", WithU32(valid, 14, 0xFFFFFFFF), kReadError},
        {"header size 0", header({.headerSize = 0}), kNotValid},
        {"header size 1", header({.headerSize = 1}), kNotValid},
        {"header size 4", header({.headerSize = 4}), kNotValid},
        {"header size 11", header({.headerSize = 11}), kNotValid},
        {"header size 13", header({.headerSize = 13}), kNotValid},
        {"header size 39", header({.headerSize = 39}), kNotValid},
        {"planes 0", header({.planes = 0}), kNotValid},
        {"planes 2", header({.planes = 2}), kNotValid},
        {"core header, planes 2", header({.headerSize = 12, .planes = 2}), kNotValid},
        {"0 bits per pixel", header({.bitCount = 0}), kNotValid},
        {"2 bits per pixel", header({.bitCount = 2}), kNotValid},
        {"15 bits per pixel", header({.bitCount = 15}), kNotValid},
        {"48 bits per pixel", header({.bitCount = 48}), kNotValid},
        {"64 bits per pixel", header({.bitCount = 64}), kNotValid},
        {"core header, 2 bits per pixel", header({.headerSize = 12, .bitCount = 2}), kNotValid},
        {"negative width", size(-1, 2), kNotValid},
        {"width -2147483648", size(std::numeric_limits<int32_t>::min(), 2), kNotValid},
        {"height -2147483648", size(2, std::numeric_limits<int32_t>::min()), kNotValid},
        // Compression.
        {"BI_BITFIELDS at 8 bits", header({.bitCount = 8, .compression = kBiBitfields, .masks = {4, 2, 1}}), kNotValid},
        {"BI_BITFIELDS at 24 bits", header({.compression = kBiBitfields, .masks = {4, 2, 1}}), kNotValid},
        {"BI_RLE8 at 4 bits", header({.bitCount = 4, .compression = kBiRle8}), kNotValid},
        {"BI_RLE8 at 24 bits", header({.compression = kBiRle8}), kNotValid},
        {"BI_RLE4 at 8 bits", header({.bitCount = 8, .compression = kBiRle4}), kNotValid},
        {"BI_JPEG", header({.compression = 4}), kNotValid},
        {"BI_PNG", header({.compression = 5}), kNotValid},
        {"BI_ALPHABITFIELDS", header({.bitCount = 32, .compression = 6, .masks = {4, 2, 1}}), kNotValid},
        {"compression 1000", header({.compression = 1000}), kNotValid},
        {"compression 0xFFFFFFFF", header({.compression = 0xFFFFFFFF}), kNotValid},
        {"BI_RLE8 top-down", header({.height = -2, .bitCount = 8, .compression = kBiRle8}), kNotValid},
        {"BI_RLE4 top-down", header({.height = -2, .bitCount = 4, .compression = kBiRle4}), kNotValid},
        // Masks.
        {"ends inside the masks",
         Cut(MakeBmpFile({.bitCount = 16, .compression = kBiBitfields, .masks = {0x7C00, 0x03E0, 0x001F}}),
             14 + 40 + 8),
         kReadError},
        {"ends before the masks", Cut(MakeBmpFile({.bitCount = 16, .compression = kBiBitfields}), 14 + 40), kReadError},
        {"mask with a gap", header({.bitCount = 16, .compression = kBiBitfields, .masks = {0xF00F, 0x0F00, 0x00F0}}),
         kNotValid},
        {"masks overlapping", header({.bitCount = 32, .compression = kBiBitfields, .masks = {0xFF00, 0x0FF0, 0x000F}}),
         kNotValid},
        {"red and blue the same", header({.bitCount = 32, .compression = kBiBitfields, .masks = {0xFF, 0xFF00, 0xFF}}),
         kNotValid},
        {"mask wider than a 16-bit pixel",
         header({.bitCount = 16, .compression = kBiBitfields, .masks = {0x1F0000, 0x03E0, 0x001F}}), kNotValid},
        {"mask reaching past a 16-bit pixel",
         header({.bitCount = 16, .compression = kBiBitfields, .masks = {0x1F800, 0x07E0, 0x001F}}), kNotValid},
        {"mask with a gap inside a V5 header",
         header({.headerSize = 124, .bitCount = 16, .compression = kBiBitfields, .masks = {0x8001, 0, 0}}), kNotValid},
        // Colour table.
        {"ends inside the default table", Cut(header({.bitCount = 8, .colourTable = table256}), 14 + 40 + 4 * 100),
         kReadError},
        {"ends inside a core header's table",
         Cut(header({.headerSize = 12, .bitCount = 8, .colourTable = table256}), 14 + 12 + 3 * 255 + 2), kReadError},
        {"ends inside a 300-entry table",
         Cut(header({.bitCount = 8, .coloursUsed = 300, .colourTable = table300}), 14 + 40 + 4 * 300 - 1), kReadError},
        {"colours used 0x12341234", header({.bitCount = 8, .coloursUsed = 0x12341234}), kReadError},
        {"colours used 0xFFFFFFFF", header({.bitCount = 24, .coloursUsed = 0xFFFFFFFF}), kReadError},
        {"24 bits, table of 5 cut off", Cut(header({.coloursUsed = 5}), 14 + 40 + 4 * 5 - 1), kReadError},
        // Size limits.
        {"width 2147483647", size(2147483647, 1), kOutOfResources},
        {"3000000 x 2000000", size(3000000, 2000000), kOutOfResources},
        {"3000000 x -2000000", size(3000000, -2000000), kOutOfResources},
        {"16385 x 16384", size(16385, 16384), kOutOfResources},
        {"2^28 + 1 pixels in one row", size((1 << 28) + 1, 1), kOutOfResources},
        {"a side over 2^28 with no pixels", size(2147483647, 0), kOutOfResources},
        {"core header 65535 x 65535", MakeBmpFile({.headerSize = 12, .width = 65535, .height = 65535}),
         kOutOfResources},
    };
}

}  // namespace

// The header check from the start of a file, as the batch runs it before
// writing anything; `largestAsked` receives the most bytes it asked for.
BmpHeaderInfo HeaderFromStart(const std::vector<uint8_t>& file, size_t& largestAsked) {
    // Each request for `count` bytes is recorded, and the callback returns the first min(count,
    // file size) bytes. Because `start` is refilled on each call, the check must rely only on the
    // span it was last given.
    largestAsked = 0;
    std::vector<uint8_t> start;
    // The header check is given the file size and a callback for the file's start, instead of the
    // whole file.
    return ReadBmpHeader(file.size(), [&](size_t count) {
        largestAsked = std::max(largestAsked, count);
        start.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(count, file.size())));
        return std::span<const uint8_t>(start);
    });
}

// The byte count the check asked for is not needed here, only the failure text.
std::string HeaderFromStartFailure(const std::vector<uint8_t>& file) {
    size_t asked = 0;
    return FailureOf([&] { HeaderFromStart(file, asked); });
}

// Each bad file must fail with the same text in three ways: the header check over the whole file,
// the header check from the file's start, and a full load.
TEST(BmpRefusal, HeaderCheckAndFullLoadFailWithTheSameMessage) {
    for (const auto& c : BadFrames()) {
        EXPECT_EQ(HeaderFailure(c.file), c.message) << c.name;
        EXPECT_EQ(HeaderFromStartFailure(c.file), c.message) << c.name;
        EXPECT_EQ(LoadFailure(c.file), c.message) << c.name;
    }
}

TEST(BmpHeaderCheck, FromTheStartOfTheFileReadsNoPixels) {
    // 2000 entries take 8000 bytes, more than the first 4096 bytes asked for, so the check must
    // ask again for more of the file.
    const std::vector<uint32_t> table2000(2000, kWhite);
    const struct {
        std::string name;
        std::vector<uint8_t> file;
        size_t asked;  // the most bytes of the file the check may ask for
    } cases[] = {
        {"24 bits, 300 x 300", MakeBmpFile({.width = 300, .height = 300}, std::vector<uint8_t>(270000, 1)), 4096},
        {"8 bits with its table",
         MakeBmpFile({.width = 300, .height = -300, .bitCount = 8, .colourTable = std::vector<uint32_t>(256, kRed)},
                     std::vector<uint8_t>(90000, 1)),
         4096},
        {"a table of 2000 entries reaching past the first read",
         MakeBmpFile({.width = 100, .height = 100, .bitCount = 8, .coloursUsed = 2000, .colourTable = table2000},
                     std::vector<uint8_t>(10000, 1)),
         14 + 40 + 4 * 2000},
        {"a file shorter than the first read", MakeBmpFile({.width = 2, .height = 2}, TwoByTwoRows()), 14 + 40 + 16},
        {"an empty file", {}, 0},
    };
    for (const auto& c : cases) {
        size_t asked = 0;
        const BmpHeaderInfo fromStart = HeaderFromStart(c.file, asked);
        const BmpHeaderInfo whole = ReadBmpHeader(c.file);
        // Asking for more than the bound would mean reading pixel data. The other fields must then
        // match the check run over the whole file.
        EXPECT_LE(asked, c.asked) << c.name;
        EXPECT_EQ(fromStart.width, whole.width) << c.name;
        EXPECT_EQ(fromStart.height, whole.height) << c.name;
        EXPECT_EQ(fromStart.topDown, whole.topDown) << c.name;
        EXPECT_EQ(fromStart.bitsPerPixel, whole.bitsPerPixel) << c.name;
        EXPECT_EQ(fromStart.emptyFile, whole.emptyFile) << c.name;
    }
}

TEST(BmpHeaderCheck, AFileThatShrankWhileCheckedIsCheckedAsItIsNow) {
    // Said to be 5000 bytes long, but only the first 20 can be read any more:
    // it ends inside its info header.
    const auto file = MakeBmpFile({.width = 30, .height = 30}, std::vector<uint8_t>(4000, 1));
    const std::vector<uint8_t> left(file.begin(), file.begin() + 20);
    EXPECT_EQ(FailureOf([&] {
                  ReadBmpHeader(5000, [&](size_t count) {
                      return std::span<const uint8_t>(left).first(std::min(count, left.size()));
                  });
              }),
              kReadError);
}

// The picture is loaded once, and every bad file is then tried on it. ASSERT stops at the first
// refusal that changes the pixels.
TEST(BmpRefusal, ARefusedFileLeavesThePictureAsItWas) {
    TBitmap picture = Load(MakeBmpFile({.width = 2, .height = 2}, TwoByTwoRows()));
    for (const auto& c : BadFrames()) {
        EXPECT_ANY_THROW(picture.LoadFromBytes(c.file)) << c.name;
        ASSERT_EQ(PixelsOf(picture), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite})) << c.name;
    }
}

TEST(BmpRefusal, TheAllocationWatchSeesAPictureBuffer) {
    // Without this the "without allocating" checks below could pass on a
    // platform where the watch never sees an allocation.
    TBitmap picture;
    // A 300 x 100 picture needs 120 000 bytes, well above the 64 KiB bound used below, so this
    // guards those bounds against a watch that records nothing.
    EXPECT_GE(LargestAllocationDuring([&] { picture.SetSize(300, 100); }), 300u * 100u * 4u);
}

TEST(BmpRefusal, HugeSizesAndTablesAreRefusedWithoutAllocating) {
    // The files are: the widest frame, 6 * 10^12 pixels, an extreme top-down 32-bit frame, an RLE8
    // frame of 2^32 pixels, and table lengths and a header size far beyond the file. None of them
    // carries data to match.
    const std::vector<uint8_t> files[] = {
        MakeBmpFile({.width = 2147483647, .height = 1}),
        MakeBmpFile({.width = 3000000, .height = 2000000}),
        MakeBmpFile({.width = 2147483647, .height = -2147483647, .bitCount = 32}),
        MakeBmpFile({.width = 65536, .height = 65536, .bitCount = 8, .compression = kBiRle8}),
        MakeBmpFile({.bitCount = 8, .coloursUsed = 0x12341234}),
        MakeBmpFile({.bitCount = 8, .coloursUsed = 0xFFFFFFFF}),
        WithU32(MakeBmpFile({}), 14, 0xFFFFFFFF),  // header size
    };
    for (const auto& file : files) {
        TBitmap picture;
        const size_t largest = LargestAllocationDuring([&] { EXPECT_ANY_THROW(picture.LoadFromBytes(file)); });
        // 64 KiB leaves room for small working buffers but none for a picture or table the header
        // merely claims. On failure the load's message is printed to help diagnosis.
        EXPECT_LT(largest, 64u * 1024u) << LoadFailure(file);
    }
}

// A row buffer the drawing cannot have is the same failure as a canvas too
// large to make, whichever way the frame is drawn.
TEST(BmpRefusal, MemoryRunningOutWhileDrawingIsOutOfSystemResources) {
    // At 4 bytes a pixel, one row is 800 000 bytes, far above the 256 KiB limit, while the file
    // itself is only its header.
    constexpr int32_t kWide = 200000;  // a row of 800 KB as pixels
    const std::vector<uint8_t> file = MakeBmpFile({.width = kWide, .height = 1});
    constexpr size_t kLimit = 256 * 1024;

    TBitmap canvas;
    // The canvas is made before the limit is set, so only the drawing's own allocations can be
    // refused.
    canvas.SetSize(kWide - 20, 1);
    // The frame is also built before the limit, so the refused allocation must be one made by
    // DecodeOnto.
    const TBmpFrame frame(file);
    std::string whole;
    // The frame is drawn at x = -10, partly off the canvas's left edge. The bad_alloc must reach
    // FailureOf as the out-of-resources text.
    WithAllocationsUpTo(kLimit, [&] { whole = FailureOf([&] { frame.DecodeOnto(canvas, -10, 0); }); });
    EXPECT_EQ(whole, kOutOfResources) << "drawn whole, cut off on the left";

    TPieceBuffers buffers;
    TBmpFrameReader reader(
        file.size(),
        [&](uint64_t offset, std::span<uint8_t> into) {
            const size_t got = static_cast<size_t>(std::min<uint64_t>(into.size(), file.size() - offset));
            std::copy_n(file.begin() + static_cast<ptrdiff_t>(offset), got, into.begin());
            return got;
        },
        buffers);
    std::string pieces;
    WithAllocationsUpTo(kLimit, [&] {
        pieces = FailureOf([&] {
            // The output callback discards the encoded bytes; only the failure text is checked.
            reader.EncodeOnCanvas(kWide + 20, 1, 10, 0, reader.TopLeft(), 24, [](std::span<const uint8_t>) {});
        });
    });
    EXPECT_EQ(pieces, kOutOfResources) << "drawn in pieces";
}

// --- Header check on good files ---------------------------------------------

TEST(BmpHeaderCheck, ReportsTheFrameAsTheFullLoadSeesIt) {
    // Tables for the 8-bit core case and the RLE4 case; their contents do not matter, since no
    // pixel data follows.
    const std::vector<uint32_t> table256(256, kWhite), table16(16, kWhite);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int32_t width, height;
        bool topDown;
        int bpp;
        uint32_t compression;
    } cases[] = {
        {"24 bits bottom-up", MakeBmpFile({.width = 2, .height = 2}, TwoByTwoRows()), 2, 2, false, 24, kBiRgb},
        {"24 bits top-down", MakeBmpFile({.width = 2, .height = -2}, TwoByTwoRows()), 2, 2, true, 24, kBiRgb},
        {"core 8 bits",
         MakeBmpFile({.headerSize = 12, .width = 5, .height = 3, .bitCount = 8, .colourTable = table256}), 5, 3, false,
         8, kBiRgb},
        {"565",
         MakeBmpFile(
             {.width = 7, .height = 1, .bitCount = 16, .compression = kBiBitfields, .masks = {0xF800, 0x07E0, 0x1F}}),
         7, 1, false, 16, kBiBitfields},
        {"RLE4", MakeBmpFile({.width = 9, .height = 4, .bitCount = 4, .compression = kBiRle4, .colourTable = table16}),
         9, 4, false, 4, kBiRle4},
        {"RLE8",
         MakeBmpFile(
             {.width = 9, .height = 4, .bitCount = 8, .compression = kBiRle8, .coloursUsed = 1, .colourTable = {kRed}}),
         9, 4, false, 8, kBiRle8},
    };
    for (const auto& c : cases) {
        // The header check must report the size, row order, depth and compression, and the full
        // load must then give a picture of that same size.
        const BmpHeaderInfo info = ReadBmpHeader(c.file);
        EXPECT_FALSE(info.emptyFile) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(info.topDown, c.topDown) << c.name;
        EXPECT_EQ(info.bitsPerPixel, c.bpp) << c.name;
        EXPECT_EQ(info.compression, c.compression) << c.name;
        const TBitmap picture = Load(c.file);
        EXPECT_EQ(picture.Width(), c.width) << c.name;
        EXPECT_EQ(picture.Height(), c.height) << c.name;
    }
}

TEST(BmpHeaderCheck, AcceptsTheLargestPictureWithoutDecodingIt) {
    // Exactly 2^28 pixels passes; the pixel data is missing, which is no
    // reason to refuse a frame.
    const size_t largest = LargestAllocationDuring([] {
        // 16384 x 16384 is exactly 2^28 pixels, and 2^28 x 1 top-down has the same count. Both
        // pass, although neither file holds any pixels.
        EXPECT_EQ(ReadBmpHeader(MakeBmpFile({.width = 16384, .height = 16384})).width, 16384);
        EXPECT_EQ(ReadBmpHeader(MakeBmpFile({.width = 1 << 28, .height = -1})).width, 1 << 28);
    });
    // Accepting these frames must not allocate a buffer of their size.
    EXPECT_LT(largest, 64u * 1024u);
}

// --- Run-length coding -------------------------------------------------------

namespace {

// Palette for the RLE tests: index 0 is red, so that a pixel left undefined
// (black) cannot pass for index 0.
const std::vector<uint32_t> kRlePalette = {kRed, kGreen, kBlue, kWhite, 0x444444, 0x555555, 0x666666};
// Short names for the palette colours, with K for black, the colour of a pixel no command set.
constexpr uint32_t R = kRed, G = kGreen, B = kBlue, W = kWhite, K = kBlack, C4 = 0x444444, C5 = 0x555555, C6 = 0x666666;

// RLE8 files get 8 bits per pixel and RLE4 files get 4. With coloursUsed 7, indices 7 and above
// are black. An image size of 0 lets the decoder read all the coded data.
TBitmap LoadRle(uint32_t compression, int32_t width, int32_t height, const RleStream& data, uint32_t imageSize = 0) {
    return Load(MakeBmpFile({.width = width,
                             .height = height,
                             .bitCount = uint16_t(compression == kBiRle8 ? 8 : 4),
                             .compression = compression,
                             .imageSize = imageSize,
                             .coloursUsed = uint32_t(kRlePalette.size()),
                             .colourTable = kRlePalette},
                            data.Bytes()));
}

}  // namespace

TEST(BmpRle, Rle8RunsEndOfLineAndEndOfBitmap) {
    // 4 x 2; the first coded row is the bottom one.
    const auto data = RleStream().Run(2, 1).Run(2, 2).EndOfLine().Run(4, 3).EndOfBitmap();
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 4, 2, data)), (std::vector<uint32_t>{W, W, W, W, G, G, B, B}));
}

TEST(BmpRle, Rle8AbsoluteRunSkipsItsPaddingByte) {
    // 3 pixels take 3 bytes and a pad byte; the run after them must be read
    // from the right place.
    const auto data = RleStream().Absolute(3, {1, 2, 3}).Run(2, 4).Absolute(4, {5, 6, 0, 1});
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 9, 1, data)), (std::vector<uint32_t>{G, B, W, C4, C4, C5, C6, R, G}));
}

TEST(BmpRle, Rle4RunsAlternateTheTwoNibbles) {
    // A run of 5 with 0x12 draws nibbles 1, 2, 1, 2, 1 (G B G B G), and 0x33 adds W W. After the
    // end of line, 0x45 draws one pixel of nibble 4, and the rest of the top row stays black.
    const auto data = RleStream().Run(5, 0x12).Run(2, 0x33).EndOfLine().Run(1, 0x45);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle4, 7, 2, data)),
              (std::vector<uint32_t>{C4, K, K, K, K, K, K, G, B, G, B, G, W, W}));
}

TEST(BmpRle, Rle4AbsoluteRunsArePaddedTo16Bits) {
    // 5 nibbles take 3 bytes and a pad byte; 3 nibbles take 2 bytes, no pad.
    const auto data = RleStream().Absolute(5, {0x12, 0x34, 0x50}).Absolute(3, {0x65, 0x40}).Run(1, 0x00);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle4, 9, 1, data)), (std::vector<uint32_t>{G, B, W, C4, C5, C6, C5, C4, R}));
}

TEST(BmpRle, UndefinedPixelsAreBlackNotIndexZero) {
    // 4 x 3: an early end of line, a delta over pixels, no end of bitmap.
    const auto data = RleStream().Run(1, 1).EndOfLine().Delta(2, 1).Run(1, 2);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 4, 3, data)), (std::vector<uint32_t>{K, K, B, K,  // top: set by the delta
                                                                             K, K, K, K,  // skipped by the delta
                                                                             G, K, K, K}));
}

TEST(BmpRle, NothingAfterTheEndOfBitmapIsDrawn) {
    // Only the first green pixel, at the bottom left, is drawn; every command after the end of
    // bitmap is ignored.
    const auto data = RleStream().Run(1, 1).EndOfBitmap().Run(2, 2).EndOfLine().Run(3, 3);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 3, 2, data)), (std::vector<uint32_t>{K, K, K, G, K, K}));
}

TEST(BmpRle, DeltaMovesRightAndUp) {
    // Green at (0, bottom) leaves the cursor at x = 1. Delta (1, 1) moves to x = 2 one row up,
    // where blue goes. Delta (0, 1) then moves from x = 3 to the top row, where white goes.
    const auto data = RleStream().Run(1, 1).Delta(1, 1).Run(1, 2).Delta(0, 1).Run(1, 3);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 4, 3, data)), (std::vector<uint32_t>{K, K, K, W,  //
                                                                             K, K, B, K,  //
                                                                             G, K, K, K}));
}

TEST(BmpRle, RunsLeavingTheRowAreClippedNotWrapped) {
    // 3 x 2: a run of 5 fills the bottom row and stops there; the run after
    // it is also past the row's end. Only the end of line reaches row 2.
    const auto data = RleStream().Run(5, 1).Run(1, 2).EndOfLine().Run(1, 3);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 3, 2, data)), (std::vector<uint32_t>{W, K, K, G, G, G}));
}

TEST(BmpRle, AbsoluteRunsLeavingTheRowAreClippedAndFullyConsumed) {
    // The decoder draws 2 of the 5 absolute pixels and skips the other 3 and the pad. If it
    // skipped fewer, the leftover bytes would be read as commands and C6 would not land on the top
    // row.
    const auto rle8 = RleStream().Absolute(5, {1, 2, 3, 4, 5}).EndOfLine().Run(1, 6);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 2, 2, rle8)), (std::vector<uint32_t>{C6, K, G, B}));
    const auto rle4 = RleStream().Absolute(5, {0x12, 0x34, 0x50}).EndOfLine().Run(1, 0x60);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle4, 2, 2, rle4)), (std::vector<uint32_t>{C6, K, G, B}));
}

TEST(BmpRle, DeltasLeavingThePictureWriteNothing) {
    // Right past the row's end, then up past the top: the runs after each
    // land outside the picture.
    const auto right = RleStream().Delta(200, 0).Run(3, 1).EndOfLine().Run(1, 2);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 3, 2, right)), (std::vector<uint32_t>{B, K, K, K, K, K}));
    // After white at the bottom left, a delta of 200 upward leaves the picture. Neither run draws,
    // even after the end of line.
    const auto up = RleStream().Run(1, 3).Delta(0, 200).Run(3, 1).EndOfLine().Run(3, 2);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 3, 2, up)), (std::vector<uint32_t>{K, K, K, W, K, K}));
}

TEST(BmpRle, DataEndingInsideACommandEndsTheDecodeWithoutFailure) {
    const struct {
        const char* name;
        uint32_t compression;
        RleStream data;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {"RLE8 absolute run cut off", kBiRle8, RleStream().Run(1, 3).Raw({0, 6, 1, 2}), {W, G, B, K, K, K, K}},
        {"RLE4 absolute run cut off", kBiRle4, RleStream().Run(1, 0x30).Raw({0, 6, 0x12, 0x3}), {W, G, B, R, W, K, K}},
        {"pad byte missing", kBiRle8, RleStream().Raw({0, 3, 1, 2, 3}), {G, B, W, K, K, K, K}},
        {"delta cut off", kBiRle8, RleStream().Run(2, 1).Raw({0, 2, 1}), {G, G, K, K, K, K, K}},
        {"odd byte at the end", kBiRle8, RleStream().Run(2, 1).Raw({4}), {G, G, K, K, K, K, K}},
        {"no data at all", kBiRle8, RleStream(), {K, K, K, K, K, K, K}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PixelsOf(LoadRle(c.compression, 7, 1, c.data)), c.pixels) << c.name;
    }
}

TEST(BmpRle, ImageSizeFieldLimitsTheCodedData) {
    // The image size covers the first run only.
    const auto data = RleStream().Run(2, 1).Run(2, 2);
    // An image size of 2 covers only Run(2, 1). With 0 the size field sets no limit, and both runs
    // are drawn.
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 4, 1, data, 2)), (std::vector<uint32_t>{G, G, K, K}));
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 4, 1, data, 0)), (std::vector<uint32_t>{G, G, B, B}));
}

TEST(BmpRle, DataLongerThanTheUncompressedRowsIsReadWithoutImageSize) {
    // 8 x 1 coded pixel by pixel: 16 bytes of runs for 8 bytes of pixels.
    RleStream data;
    // The loop writes 16 bytes of commands for 8 bytes of pixels; the coded data must not be cut
    // to the uncompressed row size.
    for (uint8_t i = 0; i < 8; ++i) data.Run(1, i % 4);
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 8, 1, data)), (std::vector<uint32_t>{R, G, B, W, R, G, B, W}));
}

TEST(BmpRle, IndicesBeyondTheTableAreBlack) {
    // Index 7 equals the table length. The run of 7 and the absolute pixels 200 and 7 are black,
    // while 1 is green.
    const auto rle8 = RleStream().Run(1, 7).Absolute(3, {200, 1, 7});
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle8, 4, 1, rle8)), (std::vector<uint32_t>{K, K, G, K}));
    // The run of 0x7F alternates nibbles 7 and 15, both beyond the table. The absolute nibbles 1,
    // 8, 2 give G, K, B.
    const auto rle4 = RleStream().Run(2, 0x7F).Absolute(3, {0x18, 0x20});
    EXPECT_EQ(PixelsOf(LoadRle(kBiRle4, 5, 1, rle4)), (std::vector<uint32_t>{K, K, G, K, B}));
}

TEST(BmpRle, ARunLengthFrameAfterALargerFrameStartsBlack) {
    TBitmap picture;
    picture.LoadFromBytes(MakeBmp24(4, 4, std::vector<uint32_t>(16, kWhite)));
    // The earlier white 4 x 4 picture must not show through. Every pixel the commands do not reach
    // is black.
    picture.LoadFromBytes(MakeBmpFile({.width = 2,
                                       .height = 2,
                                       .bitCount = 8,
                                       .compression = kBiRle8,
                                       .coloursUsed = 2,
                                       .colourTable = {kRed, kGreen}},
                                      RleStream().Run(1, 1).EndOfBitmap().Bytes()));
    EXPECT_EQ(PixelsOf(picture), (std::vector<uint32_t>{K, K, G, K}));
}

TEST(BmpRle, ArbitraryDataWritesOnlyTableColoursOrBlackInsideThePicture) {
    // Random commands on small pictures: any write outside the picture or
    // any loop that does not consume input would show here (and under the
    // address sanitizer).
    std::mt19937 random(20240607);
    for (int round = 0; round < 400; ++round) {
        const uint32_t compression = round % 2 ? kBiRle8 : kBiRle4;
        // Widths from 0 to 8 and heights from 0 to 6, including empty pictures.
        const auto width = static_cast<int32_t>(random() % 9);
        const auto height = static_cast<int32_t>(random() % 7);
        // Streams of 0 to 199 bytes, so cuts in every kind of command occur.
        std::vector<uint8_t> bytes(random() % 200);
        for (auto& b : bytes) {
            // Mostly small values, so that escapes and short runs are common.
            b = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 6);
        }
        const TBitmap picture = LoadRle(compression, width, height, RleStream().Raw(bytes));
        ASSERT_EQ(picture.Width(), width);
        ASSERT_EQ(picture.Height(), height);
        for (const uint32_t p : PixelsOf(picture)) {
            // Any other value would mean a write from outside the table or leftover memory.
            const bool known = p == kBlack || std::find(kRlePalette.begin(), kRlePalette.end(), p) != kRlePalette.end();
            ASSERT_TRUE(known) << std::hex << p << " in round " << std::dec << round;
        }
    }
}

// --- Differential: the row decoders against an obvious per-pixel reading -----

namespace {

// One pixel format for the reference reading. Masks are given only with BI_BITFIELDS, and the
// reference assumes 5-6-5 for 16 bits.
struct Format {
    const char* name;
    uint16_t bpp;
    uint32_t compression;
    std::vector<uint32_t> masks;
};

// Widening handles only 5 and 6 bits; any other `bits` is treated as 6. For example, 6-bit 63
// gives 252 | 3 = 255, and 5-bit 16 gives 128 | 4 = 132.
uint8_t Widen(uint32_t value, int bits) {
    return static_cast<uint8_t>(bits == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4));
}

// One pixel of a stored row, read the slow and obvious way.
uint32_t ReferencePixel(const Format& f, const uint8_t* row, size_t x, const std::vector<uint32_t>& table) {
    // `x` is a pixel index within one stored row. `table` must have 2^bpp entries for depths up to
    // 8, so every index read is in range.
    switch (f.bpp) {
        case 1:
            // Bit 7 of each byte is the leftmost of its 8 pixels.
            return table[(row[x / 8] >> (7 - x % 8)) & 1];
        case 4:
            return table[x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0xF];
        case 8:
            return table[row[x]];
        case 16: {
            // The two bytes are read little-endian.
            const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
            if (f.compression == kBiBitfields) {  // 5-6-5
                // `v` has only 16 bits, so v >> 11 is already the 5-bit red value without a mask.
                return uint32_t{Widen(v >> 11, 5)} << 16 | uint32_t{Widen(v >> 5 & 0x3F, 6)} << 8 | Widen(v & 0x1F, 5);
            }
            // 5-5-5 drops bit 15.
            return uint32_t{Widen(v >> 10 & 0x1F, 5)} << 16 | uint32_t{Widen(v >> 5 & 0x1F, 5)} << 8 |
                   Widen(v & 0x1F, 5);
        }
        case 24:
            return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
        default:
            // 32-bit pixels ignore the fourth byte, which also covers the 8-8-8 bitfields format
            // tested here.
            return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16;
    }
}

}  // namespace

TEST(BmpDifferential, RowDecodersMatchAPerPixelReadingForEverySizeAndPadding) {
    const Format formats[] = {
        {"1 bit", 1, kBiRgb, {}},
        {"4 bits", 4, kBiRgb, {}},
        {"8 bits", 8, kBiRgb, {}},
        {"16 bits 555", 16, kBiRgb, {}},
        {"16 bits 565", 16, kBiBitfields, {0xF800, 0x07E0, 0x001F}},
        {"24 bits", 24, kBiRgb, {}},
        {"32 bits", 32, kBiRgb, {}},
        {"32 bits 888 bitfields", 32, kBiBitfields, {0xFF0000, 0x00FF00, 0x0000FF}},
    };
    std::mt19937 random(7);
    for (const auto& f : formats) {
        std::vector<uint32_t> table;
        if (f.bpp <= 8) {
            for (int i = 0; i < (1 << f.bpp); ++i) table.push_back(random() & 0xFFFFFF);
        }
        // Widths 1 to 17 cover every padding remainder at each depth; the wider widths are 30, 43,
        // 56 and 69.
        for (int32_t w = 1; w <= 70; w += (w < 17 ? 1 : 13)) {
            for (int32_t h = 1; h <= 3; ++h) {
                for (const bool topDown : {false, true}) {
                    const size_t rowSize = BmpRowSize(w, f.bpp);
                    std::vector<uint8_t> rows(rowSize * size_t(h));
                    // Padding gets random bytes too, so a decoder that read padding as pixels
                    // would show a difference.
                    for (auto& b : rows) b = static_cast<uint8_t>(random());  // padding too
                    const auto file = MakeBmpFile({.width = w,
                                                   .height = topDown ? -h : h,
                                                   .bitCount = f.bpp,
                                                   .compression = f.compression,
                                                   .masks = f.masks,
                                                   .colourTable = table},
                                                  rows);
                    std::vector<uint32_t> expected;
                    for (int32_t y = 0; y < h; ++y) {
                        // Picture row y is stored row y when top-down, and row h - 1 - y when
                        // bottom-up.
                        const size_t stored = size_t(topDown ? y : h - 1 - y);
                        for (int32_t x = 0; x < w; ++x) {
                            expected.push_back(ReferencePixel(f, rows.data() + stored * rowSize, size_t(x), table));
                        }
                    }
                    ASSERT_EQ(PixelsOf(Load(file)), expected)
                        << f.name << " size=" << w << "x" << h << (topDown ? " top-down" : " bottom-up");
                }
            }
        }
    }
}

// --- SetSize -----------------------------------------------------------------

TEST(BitmapSize, NegativeOrTooLargeSizesAreRefusedWithoutAllocating) {
    // The cases are negative sides, one row past 2^28 pixels, the largest sides, and a side over
    // 2^28 with height 0.
    const struct {
        int32_t width, height;
    } cases[] = {{-1, 1}, {1, -1}, {16385, 16384}, {2147483647, 2147483647}, {(1 << 28) + 1, 0}};
    for (const auto& c : cases) {
        TBitmap picture;
        std::string failure;
        const size_t largest =
            LargestAllocationDuring([&] { failure = FailureOf([&] { picture.SetSize(c.width, c.height); }); });
        // SetSize refuses these sizes with the same text as a load, and does so before allocating
        // anything large.
        EXPECT_EQ(failure, kOutOfResources) << c.width << "x" << c.height;
        EXPECT_LT(largest, 64u * 1024u) << c.width << "x" << c.height;
    }
}

namespace {

// Both picture kinds keep their rows alike.
template <typename Picture>
void ExpectShrinkingKeepsTheBufferRowsBottomUp() {
    Picture picture;
    picture.SetSize(30, 20);
    // The buffer address is taken before shrinking, to check that shrinking keeps it.
    const auto* buffer = picture.Bits();
    picture.SetSize(10, 5);
    EXPECT_EQ(picture.Bits(), buffer);
    EXPECT_EQ(picture.Width(), 10);
    EXPECT_EQ(picture.Height(), 5);
    // Rows lie bottom-up: the top row is the last in memory.
    EXPECT_EQ(picture.Row(4), buffer);
    // Row 0 is 40 elements on, which is 4 rows of the new width 10, so rows are packed at the new
    // width and not the old 30.
    EXPECT_EQ(picture.Row(0), buffer + 40);
}

}  // namespace

TEST(BitmapSize, ShrinkingKeepsTheBuffer) {
    ExpectShrinkingKeepsTheBufferRowsBottomUp<TBitmap>();
    ExpectShrinkingKeepsTheBufferRowsBottomUp<TIndexedPicture>();
}

// --- Writing -----------------------------------------------------------------

namespace {

// `pixels` is given top row first, matching Row(0) as the top row.
TBitmap MakePicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    TBitmap picture;
    picture.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) picture.Row(y)[x] = pixels[size_t(y) * size_t(width) + size_t(x)];
    }
    return picture;
}

std::vector<uint8_t> Encode(const TBitmap& picture, int bpp) {
    std::vector<uint8_t> out;
    EncodeBmp(picture, bpp, out);
    return out;
}

}  // namespace

TEST(BmpWriting, HeaderHoldsTheOutputFormat) {
    const TBitmap picture = MakePicture(3, 2, std::vector<uint32_t>(6, kWhite));
    const struct {
        int bpp;
        uint32_t rowSize;
    } cases[] = {{32, 12}, {24, 12}, {16, 8}};
    for (const auto& c : cases) {
        const auto file = Encode(picture, c.bpp);
        const uint32_t imageSize = c.rowSize * 2;
        // The file is only the 54 header bytes and the rows, with no table or masks even at 16
        // bits.
        ASSERT_EQ(file.size(), 54u + imageSize) << c.bpp;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        const struct {
            size_t offset;
            uint32_t value;
            const char* field;
        } fields[] = {
            {2, 54 + imageSize, "file size"},
            {6, 0, "reserved"},
            {10, 54, "pixel offset"},
            {14, 40, "header size"},
            {18, 3, "width"},
            {22, 2, "height"},
            {30, 0, "compression"},
            {34, imageSize, "image size"},
            {38, 0, "horizontal resolution"},
            {42, 0, "vertical resolution"},
            {46, 0, "colours used"},
            {50, 0, "important colours"},
        };
        // Every 32-bit field is read at its offset; resolution and colour counts are written as 0.
        for (const auto& f : fields) EXPECT_EQ(FieldU32(file, f.offset), f.value) << c.bpp << " bits: " << f.field;
        EXPECT_EQ(FieldU16(file, 26), 1) << "planes";
        EXPECT_EQ(FieldU16(file, 28), c.bpp) << "bits per pixel";
    }
}

TEST(BmpWriting, RowsAreBottomUpAndPaddedWithZeros) {
    // 3 x 2: top row red, green, blue; bottom row white, 0x123456, 0xABCDEF.
    const TBitmap picture = MakePicture(3, 2, {kRed, kGreen, kBlue, kWhite, 0x123456, 0xABCDEF});
    const struct {
        int bpp;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {32, {0xFF, 0xFF, 0xFF, 0, 0x56, 0x34, 0x12, 0, 0xEF, 0xCD, 0xAB, 0,  // bottom row first
              0,    0,    0xFF, 0, 0,    0xFF, 0,    0, 0xFF, 0,    0,    0}},
        {24, {0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0, 0, 0,  //
              0,    0,    0xFF, 0,    0xFF, 0,    0xFF, 0,    0,    0, 0, 0}},
        {16,
         {0xFF, 0x7F, 0xCA, 0x08, 0x3D, 0x57, 0, 0,  // 0x123456 -> 2, 6, 10; 0xABCDEF -> 21, 25, 29
          0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto file = Encode(picture, c.bpp);
        // At 16 bits each channel keeps its top 5 bits: 0x123456 becomes 2, 6, 10, which is
        // 0x08CA, stored as CA 08. The 6-byte rows are padded with zeros to 8.
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), c.pixels) << c.bpp << " bits";
    }
}

TEST(BmpWriting, SixteenBitsKeepTheTopFiveBitsOfEachChannel) {
    const struct {
        uint32_t pixel;
        uint16_t stored;
    } cases[] = {
        {0xFFFFFF, 0x7FFF}, {0x070707, 0x0000}, {0x080808, 0x0421}, {0xF8F8F8, 0x7FFF},
        {0xF70000, 0x7800}, {0x00FF00, 0x03E0}, {0x0000FF, 0x001F},
    };
    for (const auto& c : cases) {
        const auto file = Encode(MakePicture(1, 1, {c.pixel}), 16);
        EXPECT_EQ(FieldU16(file, 54), c.stored) << std::hex << c.pixel;
    }
}

TEST(BmpWriting, ZeroWidthOrHeightGivesAValid54ByteFile) {
    const struct { int32_t width, height; } cases[] = {{0, 5}, {5, 0}, {0, 0}};
    for (const auto& c : cases) {
        for (const int bpp : {16, 24, 32}) {
            TBitmap picture;
            // The empty picture is written with a positive height, so it loads back bottom-up with
            // the same sizes.
            picture.SetSize(c.width, c.height);
            const auto file = Encode(picture, bpp);
            ASSERT_EQ(file.size(), 54u);
            EXPECT_EQ(FieldU32(file, 2), 54u);
            EXPECT_EQ(FieldU32(file, 18), uint32_t(c.width));
            EXPECT_EQ(FieldU32(file, 22), uint32_t(c.height));
            EXPECT_EQ(FieldU32(file, 34), 0u);
            const TBitmap back = Load(file);
            EXPECT_EQ(back.Width(), c.width);
            EXPECT_EQ(back.Height(), c.height);
        }
    }
}

// 32 and 24 bits must give back every pixel exactly; 16 bits loses the low 3 bits of each channel.
TEST(BmpWriting, RoundTripKeepsPixelsAt32And24AndTruncatesTo5BitsAt16) {
    std::mt19937 random(99);
    for (const int32_t w : {1, 2, 3, 5, 7, 8}) {
        for (const int32_t h : {1, 4}) {
            std::vector<uint32_t> pixels(size_t(w) * size_t(h));
            for (auto& p : pixels) p = random() & 0xFFFFFF;
            const TBitmap picture = MakePicture(w, h, pixels);
            EXPECT_EQ(PixelsOf(Load(Encode(picture, 32))), pixels) << w << "x" << h;
            EXPECT_EQ(PixelsOf(Load(Encode(picture, 24))), pixels) << w << "x" << h;
            std::vector<uint32_t> truncated;
            for (const uint32_t p : pixels) {
                uint32_t q = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    // For example, channel 0xAB keeps 21 and reads back as 21 << 3 | 21 >> 2,
                    // which is 0xAD.
                    const uint32_t top5 = (p >> shift & 0xFF) >> 3;
                    q |= (top5 << 3 | top5 >> 2) << shift;
                }
                truncated.push_back(q);
            }
            EXPECT_EQ(PixelsOf(Load(Encode(picture, 16))), truncated) << w << "x" << h;
        }
    }
}

TEST(BmpWriting, AReusedPieceBufferHoldsOnlyTheNewFile) {
    std::vector<uint8_t> piece;
    const auto encode = [&](const TBitmap& picture) {
        std::vector<uint8_t> file;
        // The caller owns the piece buffer and EncodeBmpInPieces fills it; the callback joins the
        // pieces into one file.
        EncodeBmpInPieces(picture, 24, piece,
                          [&](std::span<const uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
        return file;
    };
    encode(MakePicture(9, 9, std::vector<uint32_t>(81, kWhite)));
    // The first encode grows the piece buffer; the second, much smaller, file must reuse it.
    const uint8_t* buffer = piece.data();
    // 1 x 2 at 24 bits: rows of 3 bytes and 1 byte of padding, which must be
    // 0 although the larger file left 0xFF there.
    const auto file = encode(MakePicture(1, 2, {kRed, kBlue}));
    EXPECT_EQ(piece.data(), buffer);
    EXPECT_EQ(file.size(), 54u + 8u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()),
              (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0, 0xFF, 0}));
}

TEST(BmpWriting, InPiecesEveryRowArrivesOnceInOrderAndNoPieceHoldsMoreThanItMay) {
    // At 32 bits, this width's row is larger than kEncodePieceBytes.
    const int32_t wideRow = static_cast<int32_t>(kEncodePieceBytes / 4 + 3);  // one row larger than a piece
    // The cases include empty pictures, a small one, a file of several pieces, and rows wider than
    // a piece.
    const struct { int32_t width, height; } cases[] = {{0, 0}, {0, 7}, {7, 0}, {3, 2}, {1021, 200}, {wideRow, 3}};
    std::mt19937 random(5);
    for (const auto& c : cases) {
        std::vector<uint32_t> pixels(size_t(c.width) * size_t(c.height));
        for (auto& p : pixels) p = random() & 0xFFFFFF;
        const TBitmap picture = MakePicture(c.width, c.height, pixels);
        for (const int bpp : {16, 24, 32}) {
            const size_t rowSize = BmpRowSize(c.width, bpp);
            std::vector<uint8_t> piece, joined;
            std::vector<std::span<const uint8_t>> pieces;
            EncodeBmpInPieces(picture, bpp, piece, [&](std::span<const uint8_t> bytes) {
                joined.insert(joined.end(), bytes.begin(), bytes.end());
                pieces.push_back(bytes);
            });
            const std::string what =
                std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(bpp);
            // The file is exactly the header plus padded rows.
            ASSERT_EQ(joined.size(), 54 + rowSize * size_t(c.height)) << what;
            // Read back, the pieces give the picture: at 16 bits the top 5
            // bits of each channel.
            const uint32_t kept = bpp == 16 ? 0xF8F8F8 : 0xFFFFFF;
            std::vector<uint32_t> back = PixelsOf(Load(joined)), expected = pixels;
            for (auto& p : back) p &= kept;
            for (auto& p : expected) p &= kept;
            EXPECT_TRUE(back == expected) << "the pixels read back differ, " << what;
            ASSERT_FALSE(pieces.empty()) << what;
            // At 32 bits the rows go out straight from the picture's memory, which already lies
            // bottom-up with 4 bytes a pixel and needs no padding.
            if (bpp == 32) {
                // The header, then the pixels straight from the picture.
                EXPECT_EQ(pieces[0].size(), 54u) << what;
                // An empty picture has only the header.
                if (joined.size() > 54) {
                    ASSERT_EQ(pieces.size(), 2u) << what;
                    EXPECT_EQ(pieces[1].data(), reinterpret_cast<const uint8_t*>(picture.Bits())) << what;
                } else {
                    EXPECT_EQ(pieces.size(), 1u) << what;
                }
                continue;
            }
            for (size_t i = 0; i < pieces.size(); ++i) {
                // The first piece also carries the 54 header bytes, which are not rows.
                const size_t rows = pieces[i].size() - (i == 0 ? 54 : 0);
                // A piece may exceed kEncodePieceBytes only when it must hold one row wider than
                // that.
                EXPECT_LE(pieces[i].size(), 54 + std::max(kEncodePieceBytes, rowSize)) << what;
                // Width 0 gives rows of 0 bytes, so the whole-row check is skipped.
                if (rowSize > 0) {
                    EXPECT_EQ(rows % rowSize, 0u) << "whole rows only, " << what;
                }
            }
            // A small file goes out in one piece, a large one never whole.
            EXPECT_EQ(pieces.size() > 1, joined.size() > 54 + kEncodePieceBytes) << what;
        }
    }
}

TEST(BmpWriting, OnlySixteenTwentyFourAndThirtyTwoBitsAreWritten) {
    const TBitmap picture = MakePicture(1, 1, {kWhite});
    // Depths that the reader accepts, such as 1, 4 and 8, are refused here too.
    for (const int bpp : {0, 1, 4, 8, 15, 48}) {
        std::vector<uint8_t> piece;
        size_t written = 0;
        EXPECT_THROW(
            EncodeBmpInPieces(picture, bpp, piece, [&](std::span<const uint8_t> bytes) { written += bytes.size(); }),
            std::invalid_argument)
            << bpp;
        // The refusal comes before any piece is sent, so the callback receives not even a header.
        EXPECT_EQ(written, 0u) << bpp;
    }
}
