// A frame drawn enlarged straight from its file must be exactly the frame
// decoded into a picture and then drawn enlarged: every format, clipped on
// any side, onto a surface that held something else before.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Batch.h"
#include "BmpBuilder.h"
#include "Exceptions.h"
#include "FrameStep.h"

namespace {

std::vector<uint8_t> CutAt(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

struct Frame {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Frame> Frames() {
    std::mt19937 random(17);
    const int32_t w = 13, h = 7;
    auto pixels = [&](int bits) { return RandomBytes(BmpRowSize(w, bits) * size_t(h), random); };
    std::vector<Frame> frames;
    frames.push_back(
        {"1-bit",
         MakeBmpFile({.width = w, .height = h, .bitCount = 1, .colourTable = RandomTable(2, random)}, pixels(1))});
    frames.push_back(
        {"4-bit, short table",
         MakeBmpFile({.width = w, .height = h, .bitCount = 4, .coloursUsed = 5, .colourTable = RandomTable(5, random)},
                     pixels(4))});
    frames.push_back(
        {"8-bit",
         MakeBmpFile({.width = w, .height = h, .bitCount = 8, .colourTable = RandomTable(256, random)}, pixels(8))});
    frames.push_back({"16-bit", MakeBmpFile({.width = w, .height = h, .bitCount = 16}, pixels(16))});
    frames.push_back(
        {"16-bit 5-6-5",
         MakeBmpFile({.width = w, .height = h, .bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}},
                     pixels(16))});
    frames.push_back({"24-bit", MakeBmpFile({.width = w, .height = h}, pixels(24))});
    frames.push_back({"24-bit top-down", MakeBmpFile({.width = w, .height = -h}, pixels(24))});
    frames.push_back(
        {"24-bit, data ends inside row 3", MakeBmpFile({.width = w, .height = h}, CutAt(pixels(24), 3 * 40 + 17))});
    frames.push_back({"32-bit", MakeBmpFile({.width = w, .height = h, .bitCount = 32}, pixels(32))});
    frames.push_back(
        {"32-bit odd masks",
         MakeBmpFile(
             {.width = w, .height = h, .bitCount = 32, .compression = 3, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}},
             pixels(32))});
    // RLE8: a run of 5, an absolute run of 3, end of line, a delta, end.
    const std::vector<uint8_t> rle = {5, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 0, 2, 3, 1, 4, 7, 0, 1};
    frames.push_back({"RLE8", MakeBmpFile({.width = w,
                                           .height = h,
                                           .bitCount = 8,
                                           .compression = 1,
                                           .coloursUsed = 8,
                                           .colourTable = RandomTable(8, random)},
                                          rle)});
    frames.push_back({"1 x 1", MakeBmpFile({.width = 1, .height = 1}, std::vector<uint8_t>{1, 2, 3, 0})});
    frames.push_back({"0 x 0 (empty file)", {}});
    return frames;
}

}  // namespace

TEST(DrawFrame, StraightFromTheFileIsTheDecodedPictureDrawnEnlarged) {
    const struct {
        int32_t dx, dy;
    } offsets[] = {{0, 0},  {21, 11}, {1, 1},  {-1, 0},  {-2, -3},  {-7, 5},
                   {5, -7}, {-12, 0}, {0, -6}, {-13, 3}, {-26, -14}};
    TBitmap scratch;
    TBitmap surface;  // reused: whatever the last draw left must not show
    for (const Frame& f : Frames()) {
        SCOPED_TRACE(f.name);
        TBitmap picture;
        picture.LoadFromBytes(f.bytes);
        const TBmpFrame frame(f.bytes);
        ASSERT_EQ(frame.Width(), picture.Width()) << f.name;
        ASSERT_EQ(frame.Height(), picture.Height()) << f.name;
        for (const auto& o : offsets) {
            for (const int bits : {32, 16}) {
                const std::string what = f.name + " dx " + std::to_string(o.dx) + " dy " + std::to_string(o.dy) +
                                         " at " + std::to_string(bits);
                TBitmap expected;
                std::string expectedFailure, failure;
                try {
                    DrawEnlarged(picture, o.dx, o.dy, expected);
                    if (bits == 16)
                        for (int32_t y = 0; y < expected.Height(); ++y)
                            for (int32_t x = 0; x < expected.Width(); ++x) expected.Row(y)[x] &= 0xF8F8F8;
                } catch (const Exception& e) {
                    expectedFailure = e.Message();
                }
                try {
                    DrawFrame(frame, o.dx, o.dy, bits, scratch, surface);
                } catch (const Exception& e) {
                    failure = e.Message();
                }
                EXPECT_EQ(failure, expectedFailure) << what;
                if (!expectedFailure.empty()) continue;
                ASSERT_EQ(surface.Width(), expected.Width()) << what;
                ASSERT_EQ(surface.Height(), expected.Height()) << what;
                EXPECT_EQ(PixelsOf(surface), PixelsOf(expected)) << what;
            }
        }
    }
}
