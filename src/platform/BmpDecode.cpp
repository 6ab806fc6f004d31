// Decoding a frame's pixels: the row decoders of every depth (with a byte
// shuffle for 24 bits where the processor has one), TBmpFrame over the
// whole file in memory and TBmpFrameReader over its file a piece at a time.
#include "BmpDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "BmpBytes.h"
#include "BmpLayout.h"
#include "BmpOutput.h"
#include "BmpRle.h"

namespace {

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits: the
// channel's top 8 bits (or all of them, when narrower) are cut out by
// `shift` and `mask8`, then `widen` replicates their bits over 8 bits.
struct Channel {
    int shift = 0;
    uint32_t mask8 = 0;
    std::array<uint8_t, 256> widen{};

    uint32_t Of(uint32_t pixel) const { return widen[(pixel >> shift) & mask8]; }
};

using Palette = std::array<uint32_t, 256>;

// Widens an n-bit value (1 to 8 bits) to 8 bits by repeating its bits from
// the top: 5 bits v give v << 3 | v >> 2, so the largest value is 255.
uint8_t ReplicateBits(uint32_t value, int bits) {
    uint32_t result = 0;
    for (int pos = 8 - bits; pos > -bits; pos -= bits) result |= pos >= 0 ? value << pos : value >> -pos;
    return static_cast<uint8_t>(result);
}

Channel MakeChannel(uint32_t mask) {
    Channel c;
    if (mask == 0) return c;  // mask8 0: always index 0, which widens to 0
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const int kept = std::min(bits, 8);
    c.shift = shift + bits - kept;
    c.mask8 = (1u << kept) - 1;
    for (uint32_t v = 0; v <= c.mask8; ++v) c.widen[v] = ReplicateBits(v, kept);
    return c;
}

struct RowContext {
    const Palette* palette = nullptr;
    Channel red, green, blue;
};

// Each decodes the first `count` pixels of one stored row.
using RowDecoder = void (*)(const uint8_t* src, uint32_t* dst, size_t count, const RowContext& ctx);

void DecodeRow1(const uint8_t* src, uint32_t* dst, size_t count, const RowContext& ctx) {
    const Palette& pal = *ctx.palette;
    for (size_t x = 0; x < count; ++x) dst[x] = pal[(src[x >> 3] >> (7 - (x & 7))) & 1];
}

void DecodeRow4(const uint8_t* src, uint32_t* dst, size_t count, const RowContext& ctx) {
    const Palette& pal = *ctx.palette;
    for (size_t x = 0; x < count; ++x) dst[x] = pal[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
}

// Eight indices per load, two pixels per store.
void DecodeRow8(const uint8_t* src, uint32_t* dst, size_t count, const RowContext& ctx) {
    const Palette& pal = *ctx.palette;
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        uint64_t indices;
        std::memcpy(&indices, src + x, 8);
        for (size_t i = 0; i < 8; i += 2, indices >>= 16) {
            const uint64_t two = pal[indices & 0xFF] | uint64_t{pal[indices >> 8 & 0xFF]} << 32;
            std::memcpy(dst + x + i, &two, 8);
        }
    }
    for (; x < count; ++x) dst[x] = pal[src[x]];
}

void DecodeRow16(const uint8_t* src, uint32_t* dst, size_t count, const RowContext& ctx) {
    for (size_t x = 0; x < count; ++x, src += 2) {
        const uint32_t p = LoadU16(src);
        dst[x] = ctx.red.Of(p) << 16 | ctx.green.Of(p) << 8 | ctx.blue.Of(p);
    }
}

// Four pixels at a time from three whole words; the last pixels of a row
// one by one, so nothing past the row is read.
void DecodeRow24(const uint8_t* src, uint32_t* dst, size_t count, const RowContext&) {
    size_t x = 0;
    for (; x + 4 <= count; x += 4, src += 12) {
        const uint32_t a = LoadWord(src);
        const uint32_t b = LoadWord(src + 4);
        const uint32_t c = LoadWord(src + 8);
        dst[x] = a & 0xFFFFFF;
        dst[x + 1] = (a >> 24 | b << 8) & 0xFFFFFF;
        dst[x + 2] = (b >> 16 | c << 16) & 0xFFFFFF;
        dst[x + 3] = c >> 8;
    }
    for (; x < count; ++x, src += 3) dst[x] = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with one byte shuffle per four pixels, on processors that have
// it (nearly all 64-bit ones). A 16-byte load takes 12 bytes of pixels, so
// it stops while a whole load still lies inside the row.
__attribute__((target("ssse3"))) void DecodeRow24Shuffled(const uint8_t* src, uint32_t* dst, size_t count,
                                                          const RowContext& ctx) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    size_t x = 0;
    for (; x + 6 <= count; x += 4, src += 12) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(bytes, spread));
    }
    DecodeRow24(src, dst + x, count - x, ctx);
}

RowDecoder Row24Decoder() {
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    return shuffle ? DecodeRow24Shuffled : DecodeRow24;
}
#else
RowDecoder Row24Decoder() {
    return DecodeRow24;
}
#endif

// BI_RGB at 32 bits: the stored bytes are our own layout but for the fourth.
void DecodeRow32Rgb(const uint8_t* src, uint32_t* dst, size_t count, const RowContext&) {
    std::memcpy(dst, src, count * 4);
    for (size_t x = 0; x < count; ++x) dst[x] &= 0x00FFFFFF;
}

void DecodeRow32Masks(const uint8_t* src, uint32_t* dst, size_t count, const RowContext& ctx) {
    for (size_t x = 0; x < count; ++x, src += 4) {
        const uint32_t p = LoadU32(src);
        dst[x] = ctx.red.Of(p) << 16 | ctx.green.Of(p) << 8 | ctx.blue.Of(p);
    }
}

RowDecoder PickRowDecoder(const BmpLayout& layout) {
    switch (layout.info.bitsPerPixel) {
        case 1:
            return DecodeRow1;
        case 4:
            return DecodeRow4;
        case 8:
            return DecodeRow8;
        case 16:
            return DecodeRow16;
        case 24:
            return Row24Decoder();
        default: {
            const PixelMasks& m = layout.masks;
            const bool plain = m.red == kRgb32Masks.red && m.green == kRgb32Masks.green && m.blue == kRgb32Masks.blue;
            return plain ? DecodeRow32Rgb : DecodeRow32Masks;
        }
    }
}

size_t ColourTableSize(const BmpLayout& layout) {
    return layout.colourTable.size() / layout.colourEntrySize;
}

// Colour table entries are stored blue, green, red, and in an RGBQUAD a
// fourth byte, which comes back above the colour (0 after a core header).
uint32_t ColourTableEntry(const BmpLayout& layout, size_t i) {
    const uint8_t* e = layout.colourTable.data() + i * layout.colourEntrySize;
    return layout.colourEntrySize == 4 ? LoadU32(e) : uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16;
}

// Indices beyond the table are black.
void FillPalette(const BmpLayout& layout, Palette& palette) {
    palette.fill(0);
    for (size_t i = 0; i < ColourTableSize(layout); ++i) palette[i] = ColourTableEntry(layout, i) & 0xFFFFFF;
}

// The first `count` indices of a stored 1, 4 or 8-bit row; the leftmost
// pixel is in the high bits of its byte.
void UnpackIndices(const uint8_t* src, uint8_t* dst, size_t count, size_t bitsPerPixel) {
    if (bitsPerPixel == 8) {
        std::memcpy(dst, src, count);
        return;
    }
    const size_t perByte = 8 / bitsPerPixel;
    const unsigned mask = (1u << bitsPerPixel) - 1;
    for (size_t x = 0; x < count; ++x) {
        const size_t shift = 8 - bitsPerPixel * (x % perByte + 1);
        dst[x] = static_cast<uint8_t>(src[x / perByte] >> shift & mask);
    }
}

// How many pixels of a stored row the data holds: all of them, or those
// before the data ends inside the row. The rest are black.
struct StoredRows {
    std::span<const uint8_t> data;
    size_t rowSize;
    size_t bitsPerPixel;
    size_t width;

    size_t PixelsIn(size_t row, const uint8_t*& src) const {
        const size_t offset = row * rowSize;
        const size_t present = offset < data.size() ? std::min(rowSize, data.size() - offset) : 0;
        src = data.data() + std::min(offset, data.size());
        return present == rowSize ? width : std::min(width, present * 8 / bitsPerPixel);
    }
};

}  // namespace

struct TBmpFrame::Parsed {
    BmpLayout layout;
    Palette palette;
    RowContext ctx;
    RowDecoder decode = nullptr;
    StoredRows rows;
};

namespace {

// What decoding the frame's pixels takes from its headers: the palette and,
// for uncompressed rows, the row decoder.
void SetUpDecoding(TBmpFrame::Parsed& p) {
    const BmpLayout& layout = p.layout;
    if (layout.info.width == 0 || layout.info.height == 0) return;
    FillPalette(layout, p.palette);
    if (IsRunLength(layout)) return;
    p.ctx.palette = &p.palette;
    p.ctx.red = MakeChannel(layout.masks.red);
    p.ctx.green = MakeChannel(layout.masks.green);
    p.ctx.blue = MakeChannel(layout.masks.blue);
    p.decode = PickRowDecoder(layout);
    const auto bpp = static_cast<size_t>(layout.info.bitsPerPixel);
    const auto width = static_cast<size_t>(layout.info.width);
    p.rows = {layout.pixelData, static_cast<size_t>(RowSize(width, bpp)), bpp, width};
}

}  // namespace

TBmpFrame::TBmpFrame(std::span<const uint8_t> file) : FParsed(std::make_unique<Parsed>()) {
    FParsed->layout = ParseBmp(file, file.size());
    SetUpDecoding(*FParsed);
}

TBmpFrame::~TBmpFrame() = default;

int32_t TBmpFrame::Width() const {
    return FParsed->layout.info.width;
}

int32_t TBmpFrame::Height() const {
    return FParsed->layout.info.height;
}

int TBmpFrame::BitsPerPixel() const {
    return FParsed->layout.info.bitsPerPixel;
}

bool TBmpFrame::RunLengthEncoded() const {
    return IsRunLength(FParsed->layout);
}

void TBmpFrame::DecodeInto(TBitmap& picture) const {
    const BmpLayout& layout = FParsed->layout;
    picture.SetSize(layout.info.width, layout.info.height);
    if (picture.Width() == 0 || picture.Height() == 0) return;
    if (RunLengthEncoded()) {
        const RleKind kind = layout.info.compression == kBiRle8 ? RleKind::Rle8 : RleKind::Rle4;
        DecodeRle(layout.pixelData, kind, FParsed->palette, picture);
        return;
    }
    DecodeOnto(picture, 0, 0);
}

void TBmpFrame::DecodeIndicesInto(TIndexedPicture& picture) const {
    const Parsed& p = *FParsed;
    const BmpLayout& layout = p.layout;
    const int bpp = layout.info.bitsPerPixel;
    if (bpp < 1 || bpp > 8) throw std::invalid_argument("only 1, 4 and 8-bit frames have colour indices");
    picture.SetSize(layout.info.width, layout.info.height);
    picture.BitsPerPixel = bpp;
    picture.ColourTable.resize(ColourTableSize(layout));
    for (size_t i = 0; i < picture.ColourTable.size(); ++i) picture.ColourTable[i] = ColourTableEntry(layout, i);
    if (picture.Width() == 0 || picture.Height() == 0) return;
    if (RunLengthEncoded()) {
        DecodeRle(layout.pixelData, layout.info.compression == kBiRle8 ? RleKind::Rle8 : RleKind::Rle4, picture);
        return;
    }
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const size_t stored = layout.info.topDown ? size_t(y) : size_t(picture.Height() - 1 - y);
        const uint8_t* src = nullptr;
        const size_t present = p.rows.PixelsIn(stored, src);
        uint8_t* row = picture.Row(y);
        if (present > 0) UnpackIndices(src, row, present, size_t(bpp));
        std::fill(row + present, row + picture.Width(), uint8_t{0});
    }
}

uint32_t TBmpFrame::TopLeft() const {
    const Parsed& p = *FParsed;
    if (Width() == 0 || Height() == 0) return 0;
    const uint8_t* src = nullptr;
    const size_t pixels = p.rows.PixelsIn(p.layout.info.topDown ? 0 : size_t(Height()) - 1, src);
    uint32_t pixel = 0;
    if (pixels > 0) p.decode(src, &pixel, 1, p.ctx);
    return pixel;
}

void TBmpFrame::DecodeOnto(TBitmap& canvas, int64_t left, int64_t top) const {
    const Parsed& p = *FParsed;
    const int64_t width = Width();
    const int64_t height = Height();
    // The picture's columns and rows that land on the canvas.
    const int64_t x0 = std::max<int64_t>(0, -left);
    const int64_t x1 = std::min<int64_t>(width, canvas.Width() - left);
    const int64_t y0 = std::max<int64_t>(0, -top);
    const int64_t y1 = std::min<int64_t>(height, canvas.Height() - top);
    if (x0 >= x1 || y0 >= y1) return;
    // A picture cut off on the left is decoded a whole row at a time beside
    // the canvas, since packed pixels cannot start mid-byte.
    std::vector<uint32_t> whole;
    if (x0 > 0) ResizeOrFail(whole, static_cast<size_t>(x1));
    for (int64_t y = y0; y < y1; ++y) {
        const size_t stored = p.layout.info.topDown ? size_t(y) : size_t(height - 1 - y);
        const uint8_t* src = nullptr;
        const size_t present = std::min(p.rows.PixelsIn(stored, src), size_t(x1));
        uint32_t* row = canvas.Row(static_cast<int32_t>(top + y));
        uint32_t* dst = x0 > 0 ? whole.data() : row + left;
        if (present > 0) p.decode(src, dst, present, p.ctx);
        std::fill(dst + present, dst + x1, 0u);
        if (x0 > 0) std::copy(dst + x0, dst + x1, row);
    }
}

// --- Reading and writing a frame in pieces --------------------------------

struct TBmpFrameReader::State {
    TBmpFrame::Parsed parsed;
    ReadFileAtFn readAt;
    TPieceBuffers& buffers;
    // The bytes of the file held in buffers.read: [heldFrom, heldTo).
    uint64_t heldFrom = 0;
    uint64_t heldTo = 0;

    State(ReadFileAtFn read, TPieceBuffers& b) : readAt(std::move(read)), buffers(b) {}

    // Reads [from, to) of the file into buffers.read.
    void Hold(uint64_t from, uint64_t to) {
        const auto count = static_cast<size_t>(to - from);
        if (buffers.read.size() < count) ResizeOrFail(buffers.read, count);
        heldFrom = from;
        heldTo = from + readAt(from, std::span(buffers.read.data(), count));
    }

    // Stored row `row` as StoredRows::PixelsIn gives it: its first bytes in
    // `src`, and how many pixels they hold. A row not held is read with the
    // rows after it (`forward`) or before it, a piece's worth.
    size_t PixelsIn(size_t row, bool forward, const uint8_t*& src) {
        const StoredRows& rows = parsed.rows;
        const BmpLayout& layout = parsed.layout;
        const uint64_t offset = uint64_t(row) * rows.rowSize;
        if (offset >= layout.pixelDataSize) return 0;
        const uint64_t start = layout.pixelOffset + offset;
        const uint64_t end = start + std::min<uint64_t>(rows.rowSize, layout.pixelDataSize - offset);
        if (start < heldFrom || end > heldTo) {
            const uint64_t perPiece = std::max<uint64_t>(kReadPieceBytes / rows.rowSize, 1);
            const uint64_t first = forward ? row : row + 1 - std::min<uint64_t>(row + 1, perPiece);
            const uint64_t last = forward ? std::min<uint64_t>(row + perPiece, uint64_t(layout.info.height)) : row + 1;
            Hold(layout.pixelOffset + first * rows.rowSize,
                 layout.pixelOffset + std::min(last * rows.rowSize, layout.pixelDataSize));
        }
        // A file that shrank meanwhile ends where the read did.
        const size_t present = start < heldTo ? static_cast<size_t>(std::min(end, heldTo) - start) : 0;
        src = buffers.read.data() + (start - heldFrom);
        return present == rows.rowSize ? rows.width : std::min(rows.width, present * 8 / rows.bitsPerPixel);
    }
};

TBmpFrameReader::TBmpFrameReader(uint64_t fileSize, ReadFileAtFn readAt, TPieceBuffers& buffers)
    : FState(std::make_unique<State>(std::move(readAt), buffers)) {
    State& s = *FState;
    // Enough for the headers, a colour table and the rows of a small frame.
    uint64_t wanted = std::min<uint64_t>(fileSize, kReadPieceBytes);
    for (;;) {
        s.Hold(0, wanted);
        const std::span<const uint8_t> start(buffers.read.data(), static_cast<size_t>(s.heldTo));
        // A file that shrank meanwhile is as long as what could be read.
        const uint64_t size = s.heldTo < wanted ? s.heldTo : fileSize;
        try {
            s.parsed.layout = ParseBmp(start, size);
            break;
        } catch (const NeedMoreBytes& more) {
            wanted = more.count;
        }
    }
    SetUpDecoding(s.parsed);
}

TBmpFrameReader::~TBmpFrameReader() = default;

int32_t TBmpFrameReader::Width() const {
    return FState->parsed.layout.info.width;
}

int32_t TBmpFrameReader::Height() const {
    return FState->parsed.layout.info.height;
}

int TBmpFrameReader::BitsPerPixel() const {
    return FState->parsed.layout.info.bitsPerPixel;
}

bool TBmpFrameReader::RunLengthEncoded() const {
    return IsRunLength(FState->parsed.layout);
}

uint32_t TBmpFrameReader::TopLeft() {
    State& s = *FState;
    if (Width() == 0 || Height() == 0) return 0;
    const bool topDown = s.parsed.layout.info.topDown;
    const uint8_t* src = nullptr;
    // The rows are read bottom row first, so the top row of a bottom-up
    // file is read alone.
    const size_t pixels = s.PixelsIn(topDown ? 0 : size_t(Height()) - 1, true, src);
    uint32_t pixel = 0;
    if (pixels > 0) s.parsed.decode(src, &pixel, 1, s.parsed.ctx);
    return pixel;
}

void TBmpFrameReader::EncodeOnCanvas(int32_t width, int32_t height, int64_t left, int64_t top, uint32_t fill,
                                     int bitsPerPixel, const PieceWriter& write) {
    State& s = *FState;
    const RowEncoder encode = PickRowEncoder(bitsPerPixel);
    const OutputSize size = OutputSizeOf(width, height, bitsPerPixel);
    const int64_t pictureWidth = Width();
    const int64_t pictureHeight = Height();
    const bool topDown = s.parsed.layout.info.topDown;
    // The picture's columns and rows that land on the canvas.
    const int64_t x0 = std::max<int64_t>(0, -left);
    const int64_t x1 = std::min<int64_t>(pictureWidth, width - left);
    const int64_t y0 = std::max<int64_t>(0, -top);
    const int64_t y1 = std::min<int64_t>(pictureHeight, height - top);
    const bool covers = x0 < x1 && y0 < y1;
    if (s.buffers.row.size() < size_t(width)) ResizeOrFail(s.buffers.row, size_t(width));
    // A picture cut off on the left is decoded a whole row at a time beside
    // the canvas, since packed pixels cannot start mid-byte.
    if (covers && x0 > 0 && s.buffers.cut.size() < size_t(x1)) ResizeOrFail(s.buffers.cut, size_t(x1));
    uint32_t* const canvasRow = s.buffers.row.data();

    // Canvas row y, in the colours of the written depth.
    auto drawRow = [&](int64_t y) {
        const int64_t py = y - top;
        if (!covers || py < y0 || py >= y1) {
            std::fill_n(canvasRow, width, fill);
            return;
        }
        std::fill(canvasRow, canvasRow + (left + x0), fill);
        std::fill(canvasRow + (left + x1), canvasRow + width, fill);
        const size_t stored = topDown ? size_t(py) : size_t(pictureHeight - 1 - py);
        const uint8_t* src = nullptr;
        const size_t present = std::min(s.PixelsIn(stored, !topDown, src), size_t(x1));
        uint32_t* dst = x0 > 0 ? s.buffers.cut.data() : canvasRow + left;
        if (present > 0) s.parsed.decode(src, dst, present, s.parsed.ctx);
        std::fill(dst + present, dst + x1, 0u);
        if (x0 > 0) std::copy(dst + x0, dst + x1, canvasRow);
    };

    // At 32 bits the header goes out alone, then the pixels, as
    // EncodeBmpInPieces writes them.
    size_t headerSize = kOutputHeaderSize;
    std::vector<uint8_t>& piece = s.buffers.piece;
    if (bitsPerPixel == 32) {
        std::array<uint8_t, kOutputHeaderSize> header;
        WriteOutputHeader(header.data(), width, height, bitsPerPixel, size.imageSize);
        write(header);
        if (size.imageSize == 0) return;
        headerSize = 0;
    }
    WriteRowsInPieces(
        headerSize, [&](uint8_t* header) { WriteOutputHeader(header, width, height, bitsPerPixel, size.imageSize); },
        size, height,
        [&](int32_t first, int32_t count, uint8_t* row) {
            // Written rows count from the bottom of the canvas.
            for (int32_t stored = first; stored < first + count; ++stored, row += size.rowSize) {
                drawRow(int64_t{height} - 1 - stored);
                uint8_t* end = encode(canvasRow, row, size_t(width));
                std::fill(end, row + size.rowSize, uint8_t{0});
            }
        },
        piece, write);
}
