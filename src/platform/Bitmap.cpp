// The BMP codec: a reader of every frame format we accept and a writer of
// the one uncompressed format we produce.
//
// Reading goes through one parser shared by ReadBmpHeader and LoadFromBytes,
// so the header-only check used before a batch writes anything fails exactly
// where decoding the whole file would.
#include "Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "BmpRle.h"
#include "Exceptions.h"
#include "FileRead.h"

static_assert(std::endian::native == std::endian::little,
              "pixels are kept as the bytes B, G, R, 0 and copied to and from files as such");

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // BITMAPCOREHEADER
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
// Headers of 52 bytes and more (the V2 to V5 info headers) carry the three
// BI_BITFIELDS masks themselves, at bytes 40 to 51; after a shorter header
// the masks follow it.
constexpr uint32_t kHeaderWithMasksSize = 52;
constexpr size_t kMasksSize = 12;
constexpr uint32_t kMaxColourEntries = 256;
constexpr size_t kOutputHeaderSize = 54;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

uint16_t LoadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// A little-endian word of the pixel data in one load, at any alignment.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}
void StoreWord(uint8_t* p, uint32_t word) {
    std::memcpy(p, &word, 4);
}

// Raised when the bytes at hand end before the file does and more of its
// start is needed: the first `count` bytes of the file.
struct NeedMoreBytes {
    uint64_t count;
};

// Little-endian reader over the file's bytes, or over the first of them when
// only the headers are checked. Reading past the end of the file is the
// stream's read error, as when a file ends inside a header or a table.
class ByteCursor {
public:
    ByteCursor(std::span<const uint8_t> bytes, uint64_t fileSize) : FBytes(bytes), FFileSize(fileSize) {}

    size_t Left() const { return FBytes.size() - FPos; }

    std::span<const uint8_t> Take(uint64_t count) {
        if (count > Left()) {
            if (count > FFileSize - FPos) throw EReadError();
            throw NeedMoreBytes{FPos + count};
        }
        const auto part = FBytes.subspan(FPos, static_cast<size_t>(count));
        FPos += static_cast<size_t>(count);
        return part;
    }
    std::span<const uint8_t> Rest() { return Take(Left()); }

private:
    std::span<const uint8_t> FBytes;
    uint64_t FFileSize;
    size_t FPos = 0;
};

// The fields of either info header that decoding needs, widened so that
// the core header's unsigned 16-bit sizes and the info header's signed
// 32-bit sizes share one set of checks.
struct RawHeader {
    uint32_t size = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint16_t planes = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = kBiRgb;
    uint32_t imageSize = 0;
    uint32_t coloursUsed = 0;
    std::span<const uint8_t> bytes;  // the whole header, its size field included
};

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits: the
// channel's top 8 bits (or all of them, when narrower) are cut out by
// `shift` and `mask8`, then `widen` replicates their bits over 8 bits.
struct Channel {
    int shift = 0;
    uint32_t mask8 = 0;
    std::array<uint8_t, 256> widen{};

    uint32_t Of(uint32_t pixel) const { return widen[(pixel >> shift) & mask8]; }
};

struct PixelMasks {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
};

// BI_RGB at 16 bits per pixel is 5-5-5 below an unused top bit; at 32 bits
// the fourth byte is not alpha and plays no part.
constexpr PixelMasks kRgb16Masks{0x7C00, 0x03E0, 0x001F};
constexpr PixelMasks kRgb32Masks{0x00FF0000, 0x0000FF00, 0x000000FF};

struct BmpLayout {
    BmpHeaderInfo info;
    PixelMasks masks;
    std::span<const uint8_t> colourTable;  // the entries in use, at most 256
    size_t colourEntrySize = 4;            // RGBQUAD, or RGBTRIPLE after a core header
    std::span<const uint8_t> pixelData;    // what may be read of the pixels
    // Where the pixels start in the file, and how many bytes of them may be
    // read in the whole file (pixelData may hold only the first of them).
    uint64_t pixelOffset = 0;
    uint64_t pixelDataSize = 0;
};

using Palette = std::array<uint32_t, 256>;

// --- Header ---------------------------------------------------------------

void ReadFileHeader(ByteCursor& in) {
    // The header is read whole before its signature is looked at; its other
    // fields, the offset of the pixels included, are not used.
    const auto header = in.Take(kFileHeaderSize);
    if (header[0] != 'B' || header[1] != 'M') throw EInvalidGraphic();
}

RawHeader ReadInfoHeader(ByteCursor& in) {
    RawHeader h;
    const uint8_t* p = in.Take(4).data();
    h.size = LoadU32(p);
    // A header too small to hold its fields is not a header we know, unlike
    // one that is cut off by the end of the file.
    if (h.size != kCoreHeaderSize && h.size < kInfoHeaderSize) throw EInvalidGraphic();
    in.Take(uint64_t{h.size} - 4);  // the rest of the header, read whole
    h.bytes = std::span<const uint8_t>(p, h.size);
    if (h.size == kCoreHeaderSize) {
        // BITMAPCOREHEADER: unsigned 16-bit sizes, no compression, the
        // colour table has its default length.
        h.width = LoadU16(p + 4);
        h.height = LoadU16(p + 6);
        h.planes = LoadU16(p + 8);
        h.bitsPerPixel = LoadU16(p + 10);
        return h;
    }
    h.width = static_cast<int32_t>(LoadU32(p + 4));
    h.height = static_cast<int32_t>(LoadU32(p + 8));
    h.planes = LoadU16(p + 12);
    h.bitsPerPixel = LoadU16(p + 14);
    h.compression = LoadU32(p + 16);
    h.imageSize = LoadU32(p + 20);
    h.coloursUsed = LoadU32(p + 32);
    return h;
}

bool IsAcceptedBitsPerPixel(uint16_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Which compressions we decode, at which depths. Anything else (JPEG, PNG,
// alpha bitfields, unknown values) is a picture we cannot make.
bool IsAcceptedCompression(uint32_t compression, uint16_t bpp) {
    switch (compression) {
        case kBiRgb:
            return true;
        case kBiBitfields:
            return bpp == 16 || bpp == 32;
        case kBiRle8:
            return bpp == 8;
        case kBiRle4:
            return bpp == 4;
        default:
            return false;
    }
}

void CheckHeaderFields(const RawHeader& h) {
    if (h.planes != 1) throw EInvalidGraphic();
    if (!IsAcceptedBitsPerPixel(h.bitsPerPixel)) throw EInvalidGraphic();
    if (!IsAcceptedCompression(h.compression, h.bitsPerPixel)) throw EInvalidGraphic();
    if (h.width < 0) throw EInvalidGraphic();
    // -2147483648 has no positive counterpart: it cannot be a top-down height.
    if (h.height == std::numeric_limits<int32_t>::min()) throw EInvalidGraphic();
    // Run-length data is coded from the bottom row up; a top-down RLE file
    // has no defined meaning.
    const bool runLength = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (runLength && h.height < 0) throw EInvalidGraphic();
}

// A mask must be one unbroken run of bits inside the pixel; the three must
// not share bits. A mask of 0 is allowed: that channel is always 0.
bool IsContiguous(uint32_t mask) {
    if (mask == 0) return true;
    const uint64_t run = uint64_t{mask} >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

PixelMasks ReadMasks(ByteCursor& in, const RawHeader& h) {
    const uint8_t* p = h.size >= kHeaderWithMasksSize ? h.bytes.data() + kInfoHeaderSize : in.Take(kMasksSize).data();
    const PixelMasks masks{LoadU32(p), LoadU32(p + 4), LoadU32(p + 8)};
    const uint64_t pixelBits = h.bitsPerPixel == 16 ? 0xFFFF : 0xFFFFFFFF;
    for (const uint32_t mask : {masks.red, masks.green, masks.blue}) {
        if (!IsContiguous(mask) || mask > pixelBits) throw EInvalidGraphic();
    }
    if ((masks.red & masks.green) | (masks.red & masks.blue) | (masks.green & masks.blue)) throw EInvalidGraphic();
    return masks;
}

// Entries of the colour table: the colours-used field, or when it is 0 (and
// always after a core header) 2, 16 or 256 entries at 1, 4 or 8 bits per
// pixel and none above.
uint64_t ColourTableEntries(const RawHeader& h) {
    if (h.size != kCoreHeaderSize && h.coloursUsed != 0) return h.coloursUsed;
    return h.bitsPerPixel <= 8 ? uint64_t{1} << h.bitsPerPixel : 0;
}

// The largest picture we make, by pixels and by either side: a side beyond
// the pixel limit can only belong to an empty picture, and refusing it keeps
// every row's byte count within 32 bits.
bool FitsPictureLimit(uint64_t width, uint64_t height) {
    return width <= kMaxPixels && height <= kMaxPixels && width * height <= kMaxPixels;
}

// Bytes of one stored row: the smallest multiple of 4 that holds its bits.
uint64_t RowSize(uint64_t width, uint64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// The pixels follow the table directly: the image size field's bytes, or
// all rows when it is 0, never more than the rows need nor than the file
// holds (`rest` bytes after the table). Run-length data has no row size to
// go by: without an image size it is the rest of the file.
uint64_t PixelDataSize(uint64_t rest, const RawHeader& h, const BmpHeaderInfo& info) {
    uint64_t wanted = rest;
    if (h.compression == kBiRle8 || h.compression == kBiRle4) {
        if (h.imageSize != 0) wanted = h.imageSize;
    } else {
        const uint64_t rows = RowSize(uint64_t(info.width), h.bitsPerPixel) * uint64_t(info.height);
        wanted = h.imageSize != 0 ? std::min<uint64_t>(h.imageSize, rows) : rows;
    }
    return std::min(wanted, rest);
}

// `file` is the whole file, or its first bytes when fileSize is larger:
// then only the header fields are sure (NeedMoreBytes when they reach
// beyond `file`), and the pixel data is what `file` holds of it.
BmpLayout ParseBmp(std::span<const uint8_t> file, uint64_t fileSize) {
    BmpLayout layout;
    BmpHeaderInfo& info = layout.info;
    if (fileSize == 0) {
        info.emptyFile = true;
        return layout;
    }
    ByteCursor in(file, fileSize);
    ReadFileHeader(in);
    const RawHeader h = ReadInfoHeader(in);
    CheckHeaderFields(h);

    info.width = static_cast<int32_t>(h.width);
    info.height = static_cast<int32_t>(h.height < 0 ? -h.height : h.height);
    info.topDown = h.height < 0;
    info.bitsPerPixel = h.bitsPerPixel;
    info.compression = h.compression;

    if (h.compression == kBiBitfields) {
        layout.masks = ReadMasks(in, h);
    } else if (h.bitsPerPixel == 16) {
        layout.masks = kRgb16Masks;
    } else if (h.bitsPerPixel == 32) {
        layout.masks = kRgb32Masks;
    }

    // The table follows the header (and masks) directly. Only the first 256
    // entries can be indexed; the rest of a larger declared table is skipped,
    // but must be there.
    layout.colourEntrySize = h.size == kCoreHeaderSize ? 3 : 4;
    const uint64_t entries = ColourTableEntries(h);
    const auto table = in.Take(entries * layout.colourEntrySize);
    layout.colourTable =
        table.first(static_cast<size_t>(std::min<uint64_t>(entries, kMaxColourEntries)) * layout.colourEntrySize);

    if (!FitsPictureLimit(uint64_t(info.width), uint64_t(info.height))) throw EOutOfResources();

    layout.pixelOffset = file.size() - in.Left();
    layout.pixelDataSize = PixelDataSize(fileSize - layout.pixelOffset, h, info);
    const auto held = in.Rest();
    layout.pixelData = held.first(static_cast<size_t>(std::min<uint64_t>(layout.pixelDataSize, held.size())));
    return layout;
}

// --- Pixels ---------------------------------------------------------------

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

bool IsRunLength(const BmpLayout& layout) {
    return layout.info.compression == kBiRle8 || layout.info.compression == kBiRle4;
}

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
    const uint32_t compression = FParsed->layout.info.compression;
    return compression == kBiRle8 || compression == kBiRle4;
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
    std::vector<uint32_t> whole(x0 > 0 ? static_cast<size_t>(x1) : 0);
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

namespace {}  // namespace

BmpHeaderInfo ReadBmpHeader(std::span<const uint8_t> file) {
    return ParseBmp(file, file.size()).info;
}

BmpHeaderInfo ReadBmpHeader(uint64_t fileSize, const ReadFileStartFn& readStart) {
    // Enough for the headers and a 256-entry colour table: one read for
    // nearly every frame.
    constexpr uint64_t kFirstRead = 4096;
    uint64_t wanted = std::min(fileSize, kFirstRead);
    for (;;) {
        const std::span<const uint8_t> start = readStart(static_cast<size_t>(wanted));
        // A file that shrank meanwhile is as long as what could be read.
        const uint64_t size = start.size() < wanted ? start.size() : std::max<uint64_t>(fileSize, start.size());
        try {
            return ParseBmp(start, size).info;
        } catch (const NeedMoreBytes& more) {
            wanted = more.count;  // beyond start.size(), within size: the loop ends
        }
    }
}

namespace {

// Room for w x h pixels; refuses negative sizes and more than kMaxPixels
// before allocating. A vector keeps its buffer when it shrinks.
template <typename Pixel>
void ResizePixels(std::vector<Pixel>& pixels, int32_t width, int32_t height) {
    if (width < 0 || height < 0 || !FitsPictureLimit(uint64_t(width), uint64_t(height))) throw EOutOfResources();
    try {
        pixels.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources();
    }
}

}  // namespace

void TBitmap::SetSize(int32_t width, int32_t height) {
    ResizePixels(FPixels, width, height);
    FWidth = width;
    FHeight = height;
}

void TIndexedPicture::SetSize(int32_t width, int32_t height) {
    ResizePixels(FIndices, width, height);
    FWidth = width;
    FHeight = height;
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> file) {
    // Everything that can refuse the file is checked before the picture
    // changes, so a refused file leaves the picture as it was.
    TBmpFrame(file).DecodeInto(*this);
}

void TBitmap::LoadFromFile(const std::string& path) {
    LoadFromBytes(ReadWholeFile(path));
}

// --- Writing --------------------------------------------------------------

namespace {

void StoreU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void StoreU32(uint8_t* p, uint32_t v) {
    StoreU16(p, v);
    StoreU16(p + 2, v >> 16);
}

// The 54-byte header; a colour table of `tableEntries` RGBQUADs follows it.
void WriteOutputHeader(uint8_t* p, int32_t width, int32_t height, int bitsPerPixel, uint32_t imageSize,
                       uint32_t tableEntries = 0) {
    const auto pixelOffset = static_cast<uint32_t>(kOutputHeaderSize) + 4 * tableEntries;
    std::memset(p, 0, kOutputHeaderSize);  // reserved words, resolutions, important colours
    p[0] = 'B';
    p[1] = 'M';
    StoreU32(p + 2, pixelOffset + imageSize);
    StoreU32(p + 10, pixelOffset);
    StoreU32(p + 14, kInfoHeaderSize);
    StoreU32(p + 18, static_cast<uint32_t>(width));
    StoreU32(p + 22, static_cast<uint32_t>(height));  // positive: bottom-up
    StoreU16(p + 26, 1);                              // planes
    StoreU16(p + 28, static_cast<uint32_t>(bitsPerPixel));
    StoreU32(p + 30, kBiRgb);
    StoreU32(p + 34, imageSize);
    StoreU32(p + 46, tableEntries);
}

// Each writes `count` pixels and returns the end of what it wrote.
uint8_t* EncodeRow32(const uint32_t* src, uint8_t* dst, size_t count) {
    // Our pixels are already B, G, R, 0 in memory.
    std::memcpy(dst, src, count * 4);
    return dst + count * 4;
}

// Four pixels at a time into three whole words; the fourth byte of each
// pixel is dropped.
uint8_t* EncodeRow24(const uint32_t* src, uint8_t* dst, size_t count) {
    size_t x = 0;
    for (; x + 4 <= count; x += 4, dst += 12) {
        StoreWord(dst, (src[x] & 0xFFFFFF) | src[x + 1] << 24);
        StoreWord(dst + 4, (src[x + 1] >> 8 & 0xFFFF) | src[x + 2] << 16);
        StoreWord(dst + 8, (src[x + 2] >> 16 & 0xFF) | src[x + 3] << 8);
    }
    for (; x < count; ++x, dst += 3) {
        const uint32_t p = src[x];
        dst[0] = static_cast<uint8_t>(p);
        dst[1] = static_cast<uint8_t>(p >> 8);
        dst[2] = static_cast<uint8_t>(p >> 16);
    }
    return dst;
}

// 5-5-5 below a top bit of 0; each channel keeps its top 5 bits.
uint8_t* EncodeRow16(const uint32_t* src, uint8_t* dst, size_t count) {
    for (size_t x = 0; x < count; ++x) {
        const uint32_t p = src[x];
        const auto word = static_cast<uint16_t>((p >> 9 & 0x7C00) | (p >> 6 & 0x03E0) | (p >> 3 & 0x001F));
        std::memcpy(dst + 2 * x, &word, 2);  // little-endian, as the file wants
    }
    return dst + 2 * count;
}

using RowEncoder = uint8_t* (*)(const uint32_t*, uint8_t*, size_t);

RowEncoder PickRowEncoder(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 16:
            return EncodeRow16;
        case 24:
            return EncodeRow24;
        case 32:
            return EncodeRow32;
        default:
            throw std::invalid_argument("EncodeBmp writes 16, 24 or 32 bits per pixel");
    }
}

// Bytes of one written row and of all rows; refuses a file that would not
// fit the 32-bit size fields.
struct OutputSize {
    size_t rowSize;
    uint32_t imageSize;
};

OutputSize OutputSizeOf(int32_t width, int32_t height, int bitsPerPixel, size_t headerSize = kOutputHeaderSize) {
    const uint64_t rowSize = RowSize(uint64_t(width), uint64_t(bitsPerPixel));
    const uint64_t imageSize = rowSize * uint64_t(height);
    if (imageSize > std::numeric_limits<uint32_t>::max() - headerSize) throw EOutOfResources();
    return {static_cast<size_t>(rowSize), static_cast<uint32_t>(imageSize)};
}

// Written rows `first` to `first + count - 1`, counted from the bottom row.
void EncodeRows(const TBitmap& picture, RowEncoder encode, size_t rowSize, int32_t first, int32_t count, uint8_t* row) {
    const auto width = size_t(picture.Width());
    for (int32_t stored = first; stored < first + count; ++stored, row += rowSize) {
        uint8_t* end = encode(picture.Row(picture.Height() - 1 - stored), row, width);
        std::fill(end, row + rowSize, uint8_t{0});  // padding, also over a reused buffer
    }
}

void Resize(std::vector<uint8_t>& bytes, size_t size) {
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources();
    }
}

using PieceWriter = std::function<void(std::span<const uint8_t>)>;

// A file of a header and `rows` rows of size.rowSize bytes, handed to
// `write` in pieces of whole rows: kEncodePieceBytes of them, or a single
// row when one row alone is larger. The header goes out with the first
// piece, so a small frame is one write. `encodeRows(first, count, dst)`
// fills rows first to first + count - 1, counted from the bottom.
void WriteRowsInPieces(size_t headerSize, const std::function<void(uint8_t*)>& writeHeader, const OutputSize& size,
                       int32_t rows, const std::function<void(int32_t, int32_t, uint8_t*)>& encodeRows,
                       std::vector<uint8_t>& piece, const PieceWriter& write) {
    if (size.rowSize == 0) rows = 0;
    const auto rowsPerPiece = static_cast<int32_t>(std::min<size_t>(
        std::max<size_t>(kEncodePieceBytes / std::max<size_t>(size.rowSize, 1), 1), size_t(std::max(rows, 1))));
    size_t header = headerSize;
    int32_t first = 0;
    do {
        const int32_t count = std::min(rowsPerPiece, rows - first);
        // The buffer only grows: a vector zeroes what it grows by, and every
        // byte of a piece is written anyway.
        const size_t bytes = header + size_t(count) * size.rowSize;
        if (piece.size() < bytes) Resize(piece, bytes);
        if (header > 0) writeHeader(piece.data());
        encodeRows(first, count, piece.data() + header);
        write(std::span(piece.data(), bytes));
        first += count;
        header = 0;
    } while (first < rows);
}

// Packs `count` indices into a stored row, the leftmost pixel in the high
// bits of its byte, and returns the end of the bytes it wrote.
uint8_t* PackIndices(const uint8_t* src, uint8_t* dst, size_t count, size_t bitsPerPixel) {
    if (bitsPerPixel == 8) {
        std::memcpy(dst, src, count);
        return dst + count;
    }
    const size_t perByte = 8 / bitsPerPixel;
    const unsigned mask = (1u << bitsPerPixel) - 1;
    const size_t bytes = (count + perByte - 1) / perByte;
    std::fill_n(dst, bytes, uint8_t{0});
    for (size_t x = 0; x < count; ++x) {
        const size_t shift = 8 - bitsPerPixel * (x % perByte + 1);
        dst[x / perByte] = static_cast<uint8_t>(dst[x / perByte] | (src[x] & mask) << shift);
    }
    return dst + bytes;
}

}  // namespace

void EncodeBmp(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& out) {
    const RowEncoder encode = PickRowEncoder(bitsPerPixel);
    const OutputSize size = OutputSizeOf(picture.Width(), picture.Height(), bitsPerPixel);
    Resize(out, kOutputHeaderSize + size.imageSize);
    WriteOutputHeader(out.data(), picture.Width(), picture.Height(), bitsPerPixel, size.imageSize);
    if (size.rowSize == 0) return;  // rows of 0 bytes
    EncodeRows(picture, encode, size.rowSize, 0, picture.Height(), out.data() + kOutputHeaderSize);
}

void EncodeBmpInPieces(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& piece,
                       const std::function<void(std::span<const uint8_t>)>& write) {
    const RowEncoder encode = PickRowEncoder(bitsPerPixel);
    const OutputSize size = OutputSizeOf(picture.Width(), picture.Height(), bitsPerPixel);
    if (bitsPerPixel == 32) {
        // The pixels are the file's body as they lie in memory.
        Resize(piece, kOutputHeaderSize);
        WriteOutputHeader(piece.data(), picture.Width(), picture.Height(), bitsPerPixel, size.imageSize);
        write(piece);
        if (size.imageSize > 0) write(std::span(reinterpret_cast<const uint8_t*>(picture.Bits()), size.imageSize));
        return;
    }
    WriteRowsInPieces(
        kOutputHeaderSize,
        [&](uint8_t* header) {
            WriteOutputHeader(header, picture.Width(), picture.Height(), bitsPerPixel, size.imageSize);
        },
        size, picture.Height(),
        [&](int32_t first, int32_t count, uint8_t* rows) {
            EncodeRows(picture, encode, size.rowSize, first, count, rows);
        },
        piece, write);
}

void EncodeIndexedBmpInPieces(const TIndexedPicture& picture, std::vector<uint8_t>& piece, const PieceWriter& write) {
    const int bpp = picture.BitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8) throw std::invalid_argument("indexed pictures are 1, 4 or 8 bits per pixel");
    if (picture.ColourTable.size() > kMaxColourEntries) throw std::invalid_argument("a colour table has 256 entries");
    const auto entries = static_cast<uint32_t>(picture.ColourTable.size());
    const size_t headerSize = kOutputHeaderSize + 4 * size_t{entries};
    const OutputSize size = OutputSizeOf(picture.Width(), picture.Height(), bpp, headerSize);
    WriteRowsInPieces(
        headerSize,
        [&](uint8_t* header) {
            WriteOutputHeader(header, picture.Width(), picture.Height(), bpp, size.imageSize, entries);
            for (uint32_t i = 0; i < entries; ++i) StoreU32(header + kOutputHeaderSize + 4 * i, picture.ColourTable[i]);
        },
        size, picture.Height(),
        [&](int32_t first, int32_t count, uint8_t* row) {
            const auto width = size_t(picture.Width());
            for (int32_t stored = first; stored < first + count; ++stored, row += size.rowSize) {
                uint8_t* end = PackIndices(picture.Row(picture.Height() - 1 - stored), row, width, size_t(bpp));
                std::fill(end, row + size.rowSize, uint8_t{0});
            }
        },
        piece, write);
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
        if (buffers.read.size() < count) Resize(buffers.read, count);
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
    if (s.buffers.row.size() < size_t(width)) s.buffers.row.resize(size_t(width));
    // A picture cut off on the left is decoded a whole row at a time beside
    // the canvas, since packed pixels cannot start mid-byte.
    if (covers && x0 > 0 && s.buffers.cut.size() < size_t(x1)) s.buffers.cut.resize(size_t(x1));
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
