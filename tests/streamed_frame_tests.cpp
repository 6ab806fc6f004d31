// A frame streamed from its file to the staged file, for a host that shows
// no picture, must give exactly the file the whole-picture path writes:
// every format, both row orders, clipped on any side, cut short, and large
// enough to be read in several pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Batch.h"
#include "BmpBuilder.h"
#include "ContentHash.h"
#include "Exceptions.h"
#include "FrameStep.h"
#include "Pipeline.h"
#include "TempDir.h"
#include "Transaction.h"

namespace {

struct Frame {
    std::string name;
    std::vector<uint8_t> bytes;
    bool large = false;  // read in several pieces: fewer offsets
};

// Rows of a large frame take several of the reader's pieces, and a row
// straddles the end of each piece.
constexpr int32_t kLargeWidth = 1111;
constexpr int32_t kLargeHeight = 700;

std::vector<Frame> Frames() {
    std::mt19937 random(29);
    std::vector<Frame> frames;
    const struct {
        std::string name;
        BmpFields fields;
    } formats[] = {
        {"1-bit", {.bitCount = 1, .colourTable = RandomTable(2, random)}},
        {"4-bit, short table", {.bitCount = 4, .coloursUsed = 5, .colourTable = RandomTable(5, random)}},
        {"8-bit", {.bitCount = 8, .colourTable = RandomTable(256, random)}},
        {"16-bit 5-5-5", {.bitCount = 16}},
        {"16-bit 5-6-5", {.bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}},
        {"24-bit", {.bitCount = 24}},
        {"32-bit", {.bitCount = 32}},
        {"32-bit odd masks", {.bitCount = 32, .compression = 3, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}}},
    };
    for (const auto& format : formats) {
        for (const bool topDown : {false, true}) {
            for (const int32_t w : {13, 1}) {
                const int32_t h = 7;
                BmpFields fields = format.fields;
                fields.width = w;
                fields.height = topDown ? -h : h;
                const size_t rows = BmpRowSize(w, fields.bitCount) * size_t(h);
                const std::string name = format.name + (topDown ? " top-down" : "") + " " + std::to_string(w) + " wide";
                frames.push_back({name, MakeBmpFile(fields, RandomBytes(rows, random))});
                // Data that ends inside row 3 (as stored): black from there.
                frames.push_back({name + ", cut short",
                                  MakeBmpFile(fields, RandomBytes(3 * BmpRowSize(w, fields.bitCount) + 2, random))});
            }
        }
    }
    for (const bool topDown : {false, true}) {
        for (const int bits : {24, 32}) {
            BmpFields fields{.width = kLargeWidth,
                             .height = topDown ? -kLargeHeight : kLargeHeight,
                             .bitCount = static_cast<uint16_t>(bits)};
            const size_t rows = BmpRowSize(kLargeWidth, bits) * size_t(kLargeHeight);
            const std::string name = "large " + std::to_string(bits) + "-bit" + (topDown ? " top-down" : "");
            frames.push_back({name, MakeBmpFile(fields, RandomBytes(rows, random)), true});
            frames.push_back({name + ", cut short", MakeBmpFile(fields, RandomBytes(rows * 3 / 5 + 5, random)), true});
        }
    }
    // Bytes after the pixels belong to the file's old content too.
    frames.push_back({"24-bit, bytes after the pixels", [&] {
                          auto bytes = MakeBmpFile({.width = 5, .height = 3}, RandomBytes(3 * 16, random));
                          const auto tail = RandomBytes(9, random);
                          bytes.insert(bytes.end(), tail.begin(), tail.end());
                          return bytes;
                      }()});
    // Whole pictures as before.
    const std::vector<uint8_t> rle = {5, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 0, 2, 3, 1, 4, 7, 0, 1};
    frames.push_back({"RLE8", MakeBmpFile({.width = 13,
                                           .height = 7,
                                           .bitCount = 8,
                                           .compression = 1,
                                           .coloursUsed = 8,
                                           .colourTable = RandomTable(8, random)},
                                          rle)});
    frames.push_back({"0 x 0 (empty file)", {}});
    frames.push_back({"0 x 5", MakeBmpFile({.width = 0, .height = 5})});
    return frames;
}

// The file the whole-picture path writes, or its failure.
std::vector<uint8_t> WholePictureFile(const std::vector<uint8_t>& bytes, int32_t dx, int32_t dy, int bitsPerPixel,
                                      std::string& failure) {
    std::vector<uint8_t> file;
    try {
        const TBmpFrame frame(bytes);
        const int depth = WrittenDepth(frame, bitsPerPixel);
        TBitmap picture, surface;
        FrameBuffers buffers;
        DrawFrameToWrite(frame, dx, dy, depth, picture, surface, buffers);
        EncodeFrame(surface, depth, buffers,
                    [&](std::span<const uint8_t> piece) { file.insert(file.end(), piece.begin(), piece.end()); });
    } catch (const Exception& e) {
        failure = e.Message();
    }
    return file;
}

// Keeps the file the frame step hands on, and the hash of the old content
// as it stands once the file is written.
class TKeepingSink : public TFrameSink {
public:
    StoreEntry Take(size_t, const FrameFile&, const TContentHash& old, const FileEncoder& encode) override {
        file.clear();
        encode([&](std::span<const uint8_t> piece) { file.insert(file.end(), piece.begin(), piece.end()); });
        return StoreEntry{"f", "a.bmp", file.size(), FingerprintOf(file), true, old.Size(), old.Value()};
    }
    void Add(size_t, StoreEntry) override {}
    std::vector<uint8_t> file;
};

}  // namespace

TEST(StreamedFrame, StagesTheFileOfTheWholePicture) {
    const struct {
        int32_t dx, dy;
        bool large;  // also for the large frames
    } offsets[] = {{0, 0, false}, {21, 11, true}, {1, 1, false},   {-1, 0, false}, {-2, -3, true},
                   {-7, 5, true}, {5, -7, false}, {-12, 0, false}, {0, -6, true},  {-26, -14, false}};
    const TempDir dir;
    const std::string path = dir.File("a.bmp");
    FrameBuffers buffers;  // reused: what one frame leaves must not show in the next
    TBitmap picture;
    size_t staged = 0;
    for (const Frame& f : Frames()) {
        WriteBytes(path, f.bytes);
        const TBmpFrame header(f.bytes);
        for (const auto& o : offsets) {
            if (f.large && !o.large) continue;
            for (const int bits : {32, 24, 16, kKeepFrameDepth}) {
                const std::string what = f.name + " dx " + std::to_string(o.dx) + " dy " + std::to_string(o.dy) +
                                         " at " + std::to_string(bits);
                std::string expectedFailure, failure;
                const std::vector<uint8_t> expected = WholePictureFile(f.bytes, o.dx, o.dy, bits, expectedFailure);

                const size_t index = staged++;
                CanvasSize size{-1, -1};
                StoreEntry entry;
                TKeepingSink sink;
                try {
                    entry = EnlargeFrame(path, o.dx, o.dy, picture, nullptr, bits, buffers, sink, index,
                                         [&](CanvasSize s) { size = s; });
                } catch (const Exception& e) {
                    failure = e.Message();
                }
                EXPECT_EQ(size, ControlSize(header.Width(), header.Height(), o.dx, o.dy)) << what;
                EXPECT_EQ(failure, expectedFailure) << what;
                if (!expectedFailure.empty()) continue;
                ASSERT_EQ(sink.file.size(), expected.size()) << what;
                EXPECT_TRUE(sink.file == expected) << what;
                // The old content is the whole frame file, read once in order.
                EXPECT_EQ(entry.oldSize, f.bytes.size()) << what;
                EXPECT_EQ(entry.oldHash, FingerprintOf(f.bytes)) << what;
            }
        }
    }
}

// The reader holds a piece of the file at a time, and reads each byte about
// once: rows in order for a bottom-up file, backwards for a top-down one.
TEST(StreamedFrame, ReadsTheFileAPieceAtATime) {
    for (const Frame& f : Frames()) {
        if (!f.large) continue;
        size_t largestRead = 0;
        uint64_t bytesRead = 0;
        TPieceBuffers buffers;
        TBmpFrameReader frame(
            f.bytes.size(),
            [&](uint64_t offset, std::span<uint8_t> into) {
                largestRead = std::max(largestRead, into.size());
                const size_t got = static_cast<size_t>(std::min<uint64_t>(into.size(), f.bytes.size() - offset));
                std::copy_n(f.bytes.begin() + static_cast<ptrdiff_t>(offset), got, into.begin());
                bytesRead += got;
                return got;
            },
            buffers);
        const CanvasSize canvas = EnlargedSize(frame.Width(), frame.Height(), 21, 11);
        std::vector<uint8_t> written;
        frame.EncodeOnCanvas(
            canvas.width, canvas.height, 10, 11, frame.TopLeft(), 24,
            [&](std::span<const uint8_t> piece) { written.insert(written.end(), piece.begin(), piece.end()); });
        std::string failure;
        EXPECT_TRUE(written == WholePictureFile(f.bytes, 21, 11, 24, failure)) << f.name;
        EXPECT_LE(largestRead, kReadPieceBytes) << f.name;
        // The first piece and the top row are read twice at most.
        EXPECT_LE(bytesRead, f.bytes.size() + kReadPieceBytes + BmpRowSize(kLargeWidth, 32)) << f.name;
        EXPECT_GT(f.bytes.size(), kReadPieceBytes) << f.name;
    }
}
