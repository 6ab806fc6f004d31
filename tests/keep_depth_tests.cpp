// Frames written at their own depth: from the frame file's bytes through the
// frame steps to the written file. A 1, 4 or 8-bit frame keeps its colour
// table entry for entry and its indices, and its new area takes the index of
// the top-left pixel; other frames are written at 16 (5-5-5), 24 or 32 bits.
// The written bytes are read here the slow way, and by the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Batch.h"
#include "BmpBuilder.h"
#include "Exceptions.h"
#include "FrameStep.h"

namespace {

constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr int kUnset = -1;  // a pixel the file sets no index for

// A frame to write: its file and, for a 1, 4 or 8-bit frame, the index of
// every pixel, row by row from the top, and the table entries it must keep.
struct Source {
    std::vector<uint8_t> file;
    std::vector<int> indices;
    std::vector<uint32_t> table;
};

struct Kind {
    std::string name;
    int writtenBits;
    std::function<Source(int32_t w, int32_t h, std::mt19937& random)> make;
};

// Entries with a fourth byte of their own, which must come back too.
std::vector<uint32_t> RandomFullTable(size_t entries, std::mt19937& random) {
    std::vector<uint32_t> table(entries);
    for (uint32_t& entry : table) entry = static_cast<uint32_t>(random());
    return table;
}

std::vector<uint32_t> WithoutFourthByte(std::vector<uint32_t> table) {
    for (uint32_t& entry : table) entry &= 0xFFFFFF;
    return table;
}

// Random indices below `limit`; the top-left one is `topLeft`, which is
// never 0, so that a new area of index 0 shows.
std::vector<int> RandomIndices(int32_t w, int32_t h, int limit, int topLeft, std::mt19937& random) {
    std::vector<int> indices(size_t(w) * size_t(h));
    for (int& index : indices) index = static_cast<int>(random() % uint32_t(limit));
    indices[0] = topLeft;
    return indices;
}

// The stored rows of an uncompressed frame: bottom-up unless `topDown`,
// leftmost pixel in the high bits, padding 0xFF so that it cannot pass for
// pixels.
std::vector<uint8_t> PackRows(const std::vector<int>& indices, int32_t w, int32_t h, int bits, bool topDown = false) {
    const size_t rowSize = BmpRowSize(w, bits);
    std::vector<uint8_t> rows(rowSize * size_t(h), 0xFF);
    for (int32_t stored = 0; stored < h; ++stored) {
        const int32_t y = topDown ? stored : h - 1 - stored;
        uint8_t* row = rows.data() + size_t(stored) * rowSize;
        std::fill_n(row, (size_t(w) * size_t(bits) + 7) / 8, uint8_t{0});
        for (int32_t x = 0; x < w; ++x) {
            const size_t bit = size_t(x) * size_t(bits);
            const auto index = static_cast<unsigned>(indices[size_t(y) * size_t(w) + size_t(x)]);
            row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | index << (8 - bits - bit % 8));
        }
    }
    return rows;
}

// Some pixels of a run-length frame are left unset: those skipped by a
// delta inside a row, and those after the last run of a row (end of line,
// or end of bitmap on the top row). The top-left pixel is always set.
bool Skipped(int32_t x, int32_t y) {
    return (x * 3 + y) % 7 == 5 && (x | y) != 0;
}

RleStream RunLengthData(const std::vector<int>& indices, int32_t w, int32_t h, bool fourBit) {
    RleStream data;
    for (int32_t y = h - 1; y >= 0; --y) {  // the bottom row first
        const int* row = indices.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w;) {
            int32_t n = 0;
            if (row[x] == kUnset) {
                while (x + n < w && row[x + n] == kUnset) ++n;
                if (x + n < w) data.Delta(static_cast<uint8_t>(n), 0);
            } else {
                while (x + n < w && row[x + n] != kUnset) ++n;
                if (n >= 3) {  // an absolute run
                    std::vector<uint8_t> bytes;
                    for (int32_t i = 0; i < n; ++i) {
                        const auto index = static_cast<uint8_t>(row[x + i]);
                        if (!fourBit)
                            bytes.push_back(index);
                        else if (i % 2 == 0)
                            bytes.push_back(static_cast<uint8_t>(index << 4));
                        else
                            bytes.back() = static_cast<uint8_t>(bytes.back() | index);
                    }
                    data.Absolute(static_cast<uint8_t>(n), bytes);
                } else {
                    for (int32_t i = 0; i < n; ++i) {
                        const auto index = static_cast<uint8_t>(row[x + i]);
                        data.Run(1, fourBit ? static_cast<uint8_t>(index << 4) : index);
                    }
                }
            }
            x += n;
        }
        if (y > 0) {
            data.EndOfLine();
        } else {
            data.EndOfBitmap();
        }
    }
    return data;
}

Source RunLengthFrame(int32_t w, int32_t h, int bits, size_t entries, std::mt19937& random) {
    Source s;
    s.table = RandomFullTable(entries, random);
    s.indices = RandomIndices(w, h, 1 << bits, 9, random);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (Skipped(x, y)) s.indices[size_t(y) * size_t(w) + size_t(x)] = kUnset;
    s.file = MakeBmpFile({.width = w,
                          .height = h,
                          .bitCount = uint16_t(bits),
                          .compression = bits == 8 ? kBiRle8 : kBiRle4,
                          .coloursUsed = uint32_t(entries),
                          .colourTable = s.table},
                         RunLengthData(s.indices, w, h, bits == 4).Bytes());
    return s;
}

Source DirectFrame(const BmpFields& fields, std::mt19937& random) {
    std::vector<uint8_t> rows(BmpRowSize(fields.width, fields.bitCount) * size_t(fields.height));
    for (uint8_t& b : rows) b = static_cast<uint8_t>(random());
    return {MakeBmpFile(fields, rows), {}, {}};
}

// An uncompressed 1, 4 or 8-bit frame of `fields` (size, depth, table) with
// random indices and `topLeft` at the top left. A core header's table keeps
// no fourth byte.
Source IndexedFrame(const BmpFields& fields, int topLeft, std::mt19937& random) {
    const int32_t w = fields.width, h = std::abs(fields.height);
    const int bits = fields.bitCount;
    Source s{{}, RandomIndices(w, h, 1 << bits, topLeft, random), fields.colourTable};
    if (fields.headerSize == 12) s.table = WithoutFourthByte(s.table);
    s.file = MakeBmpFile(fields, PackRows(s.indices, w, h, bits, fields.height < 0));
    return s;
}

std::vector<Kind> Kinds() {
    return {
        {"1 bit", 1,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return IndexedFrame({.width = w, .height = h, .bitCount = 1, .colourTable = {0xA1123456, 0x00ABCDEF}}, 1,
                                 random);
         }},
        {"4 bits, 5 entries declared, indices beyond them", 4,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return IndexedFrame(
                 {.width = w, .height = h, .bitCount = 4, .coloursUsed = 5, .colourTable = RandomFullTable(5, random)},
                 14, random);
         }},
        {"8 bits, the top-left colour also at a lower index", 8,
         [](int32_t w, int32_t h, std::mt19937& random) {
             // Looking the colour up again would give index 3, not 200.
             auto table = RandomFullTable(256, random);
             table[3] = table[200];
             return IndexedFrame({.width = w, .height = h, .bitCount = 8, .colourTable = table}, 200, random);
         }},
        {"8 bits top-down", 8,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return IndexedFrame({.width = w, .height = -h, .bitCount = 8, .colourTable = RandomFullTable(256, random)},
                                 77, random);
         }},
        {"8 bits, the file ends one pixel into its second row", 8,
         [](int32_t w, int32_t h, std::mt19937& random) {
             Source s = IndexedFrame(
                 {.width = w, .height = h, .bitCount = 8, .colourTable = RandomFullTable(256, random)}, 5, random);
             const size_t rowSize = BmpRowSize(w, 8);
             s.file.resize(std::min(s.file.size(), s.file.size() - rowSize * size_t(h) + rowSize + 1));
             // Stored row 1 is picture row h - 2; its pixel 0 is there.
             for (int32_t y = 0; y < h - 1; ++y)
                 for (int32_t x = 0; x < w; ++x)
                     if (y < h - 2 || x > 0) s.indices[size_t(y) * size_t(w) + size_t(x)] = kUnset;
             return s;
         }},
        {"RLE4", 4, [](int32_t w, int32_t h, std::mt19937& random) { return RunLengthFrame(w, h, 4, 16, random); }},
        {"RLE8, 7 entries declared", 8,
         [](int32_t w, int32_t h, std::mt19937& random) { return RunLengthFrame(w, h, 8, 7, random); }},
        {"core header, 4 bits", 4,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return IndexedFrame(
                 {.headerSize = 12, .width = w, .height = h, .bitCount = 4, .colourTable = RandomFullTable(16, random)},
                 3, random);
         }},
        {"core header, 8 bits", 8,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return IndexedFrame({.headerSize = 12,
                                  .width = w,
                                  .height = h,
                                  .bitCount = 8,
                                  .colourTable = RandomFullTable(256, random)},
                                 255, random);
         }},
        {"16 bits 5-5-5", 16,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return DirectFrame({.width = w, .height = h, .bitCount = 16}, random);
         }},
        {"16 bits 5-6-5", 16,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return DirectFrame({.width = w,
                                 .height = h,
                                 .bitCount = 16,
                                 .compression = kBiBitfields,
                                 .masks = {0xF800, 0x07E0, 0x001F}},
                                random);
         }},
        {"24 bits", 24,
         [](int32_t w, int32_t h, std::mt19937& random) { return DirectFrame({.width = w, .height = h}, random); }},
        {"32 bits", 32,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return DirectFrame({.width = w, .height = h, .bitCount = 32}, random);
         }},
        {"32 bits, 10-10-10 bitfields", 32,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return DirectFrame({.width = w,
                                 .height = h,
                                 .bitCount = 32,
                                 .compression = kBiBitfields,
                                 .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}},
                                random);
         }},
        {"core header, 24 bits", 24,
         [](int32_t w, int32_t h, std::mt19937& random) {
             return DirectFrame({.headerSize = 12, .width = w, .height = h}, random);
         }},
    };
}

// The frame steps of a run at kKeepFrameDepth, the written file collected
// in memory. The pictures and buffers are the caller's, reused from frame
// to frame as a worker reuses them.
struct Writer {
    TBitmap picture, surface;
    FrameBuffers buffers;

    std::vector<uint8_t> Write(const std::vector<uint8_t>& file, int32_t dx, int32_t dy, int& depth) {
        const TBmpFrame frame(file);
        depth = WrittenDepth(frame, kKeepFrameDepth);
        DrawFrameToWrite(frame, dx, dy, depth, picture, surface, buffers);
        std::vector<uint8_t> out;
        EncodeFrame(surface, depth, buffers,
                    [&](std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
        return out;
    }
};

// Index x of a stored 1, 4 or 8-bit row, read the slow way.
int IndexIn(const uint8_t* row, int32_t x, int bits) {
    const size_t bit = size_t(x) * size_t(bits);
    return row[bit / 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1);
}

// The indices the enlarged frame must have: the picture centred and flush
// with the bottom, the rest the top-left pixel's index; unset pixels 0.
std::vector<int> EnlargedIndices(const std::vector<int>& indices, int32_t w, int32_t h, int32_t dx, int32_t dy,
                                 int32_t W, int32_t H) {
    auto at = [&](int32_t x, int32_t y) { return std::max(indices[size_t(y) * size_t(w) + size_t(x)], 0); };
    std::vector<int> out;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const int32_t sx = x - dx / 2, sy = y - dy;
            out.push_back(sx >= 0 && sy >= 0 && sx < w && sy < h ? at(sx, sy) : at(0, 0));
        }
    }
    return out;
}

std::vector<int> IndicesOf(const TIndexedPicture& picture) {
    std::vector<int> indices;
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) indices.push_back(picture.Pixel(x, y));
    return indices;
}

void ExpectHeader(const std::vector<uint8_t>& out, int32_t W, int32_t H, int bits, size_t entries,
                  const std::string& what) {
    const size_t rowSize = BmpRowSize(W, bits);
    const auto offset = static_cast<uint32_t>(54 + 4 * entries);
    ASSERT_EQ(out.size(), offset + rowSize * size_t(H)) << what;
    EXPECT_EQ(FieldU32(out, 2), out.size()) << what;
    EXPECT_EQ(FieldU32(out, 10), offset) << what;
    EXPECT_EQ(FieldU32(out, 14), 40u) << what;
    EXPECT_EQ(FieldU32(out, 18), uint32_t(W)) << what;
    EXPECT_EQ(FieldU32(out, 22), uint32_t(H)) << what;  // positive: bottom-up
    EXPECT_EQ(FieldU16(out, 28), bits) << what;
    EXPECT_EQ(FieldU32(out, 30), 0u) << what;  // BI_RGB
    EXPECT_EQ(FieldU32(out, 34), rowSize * size_t(H)) << what;
    EXPECT_EQ(FieldU32(out, 46), entries) << what;
}

void ExpectIndexedFile(const std::vector<uint8_t>& out, const Source& source, int bits, int32_t W, int32_t H,
                       const std::vector<int>& expected, const std::string& what) {
    ExpectHeader(out, W, H, bits, source.table.size(), what);
    if (testing::Test::HasFatalFailure()) return;
    for (size_t i = 0; i < source.table.size(); ++i)
        ASSERT_EQ(FieldU32(out, 54 + 4 * i), source.table[i]) << what << ": table entry " << i;
    const size_t rowSize = BmpRowSize(W, bits);
    const uint8_t* rows = out.data() + 54 + 4 * source.table.size();
    std::vector<int> written;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = rows + size_t(H - 1 - y) * rowSize;
        for (int32_t x = 0; x < W; ++x) written.push_back(IndexIn(row, x, bits));
        // The bits after the last pixel, up to the row's 4-byte end.
        for (size_t bit = size_t(W) * size_t(bits); bit < rowSize * 8; ++bit)
            ASSERT_EQ(row[bit / 8] >> (7 - bit % 8) & 1, 0) << what << ": padding of row " << y;
    }
    EXPECT_EQ(written, expected) << what;

    TIndexedPicture back;
    TBmpFrame(out).DecodeIndicesInto(back);
    EXPECT_EQ(back.BitsPerPixel, bits) << what;
    EXPECT_EQ(back.ColourTable, source.table) << what;
    EXPECT_EQ(IndicesOf(back), expected) << what;
}

}  // namespace

TEST(KeepDepth, EveryDepthKeepsItsFormatAndThePictureForEverySizeAndPadding) {
    struct Offset {
        int32_t dx, dy;
    };
    std::mt19937 random(31);
    Writer writer;  // one for all frames: nothing of a frame before may show
    for (const Kind& kind : Kinds()) {
        for (const int32_t w : {1, 3, 7, 9, 33}) {
            for (const int32_t h : {1, 4}) {
                const Source source = kind.make(w, h, random);
                // Grown, grown by an odd dx, cut to one pixel, cut to nothing
                // by dx and by dy.
                const Offset offsets[] = {{6, 4}, {5, 1}, {0, 0}, {1 - w, 1 - h}, {-w, 3}, {2, -h}};
                for (const Offset& o : offsets) {
                    const std::string what = kind.name + ", " + std::to_string(w) + "x" + std::to_string(h) + " dx " +
                                             std::to_string(o.dx) + " dy " + std::to_string(o.dy);
                    int depth = 0;
                    const auto out = writer.Write(source.file, o.dx, o.dy, depth);
                    EXPECT_EQ(depth, kind.writtenBits) << what;
                    const CanvasSize canvas = EnlargedSize(w, h, o.dx, o.dy);
                    TBitmap written;
                    written.LoadFromBytes(out);
                    ASSERT_EQ(written.Width(), canvas.width) << what;
                    ASSERT_EQ(written.Height(), canvas.height) << what;
                    // The surface shows the frame as written.
                    const uint32_t mask = depth == 16 ? 0xF8F8F8 : 0xFFFFFF;
                    auto masked = [mask](std::vector<uint32_t> pixels) {
                        for (uint32_t& p : pixels) p &= mask;
                        return pixels;
                    };
                    EXPECT_EQ(masked(PixelsOf(writer.surface)), masked(PixelsOf(written))) << what;
                    if (depth <= 8) {
                        ExpectIndexedFile(
                            out, source, depth, canvas.width, canvas.height,
                            EnlargedIndices(source.indices, w, h, o.dx, o.dy, canvas.width, canvas.height), what);
                        continue;
                    }
                    ExpectHeader(out, canvas.width, canvas.height, depth, 0, what);
                    TBitmap picture, expected;
                    picture.LoadFromBytes(source.file);
                    DrawEnlarged(picture, o.dx, o.dy, expected);
                    EXPECT_EQ(masked(PixelsOf(written)), masked(PixelsOf(expected))) << what;
                }
            }
        }
    }
}

TEST(KeepDepth, IndexedFilesGoOutInPiecesOfWholeRows) {
    const int32_t wideRow = static_cast<int32_t>(kEncodePieceBytes + 5);  // one 8-bit row larger than a piece
    const struct {
        int bits;
        int32_t width, height;
    } cases[] = {{8, 3, 2}, {8, 1021, 700}, {4, 2045, 600}, {1, 999, 3000}, {8, wideRow, 3}};
    std::mt19937 random(8);
    for (const auto& c : cases) {
        const std::string what =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.bits);
        TIndexedPicture picture;
        picture.BitsPerPixel = c.bits;
        picture.ColourTable = RandomFullTable(size_t{1} << c.bits, random);
        picture.SetSize(c.width, c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                picture.Row(y)[x] = static_cast<uint8_t>(random() & ((1u << c.bits) - 1));
        const size_t header = 54 + 4 * picture.ColourTable.size();
        const size_t rowSize = BmpRowSize(c.width, c.bits);
        std::vector<uint8_t> piece, joined;
        std::vector<size_t> pieces;
        EncodeIndexedBmpInPieces(picture, piece, [&](std::span<const uint8_t> bytes) {
            joined.insert(joined.end(), bytes.begin(), bytes.end());
            pieces.push_back(bytes.size());
        });
        ASSERT_EQ(joined.size(), header + rowSize * size_t(c.height)) << what;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const size_t rows = pieces[i] - (i == 0 ? header : 0);
            EXPECT_EQ(rows % rowSize, 0u) << what << ": whole rows only";
            EXPECT_LE(rows, std::max(kEncodePieceBytes, rowSize)) << what;
        }
        EXPECT_EQ(pieces.size() > 1, joined.size() > header + kEncodePieceBytes) << what;
        TIndexedPicture back;
        TBmpFrame(joined).DecodeIndicesInto(back);
        EXPECT_EQ(back.ColourTable, picture.ColourTable) << what;
        EXPECT_EQ(IndicesOf(back), IndicesOf(picture)) << what;
    }
}
