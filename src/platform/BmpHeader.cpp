// The reading rules: the file header, either info header, the masks, the
// colour table and how many pixel bytes may be read. One parser serves
// ReadBmpHeader and every decode, so the header-only check used before a
// batch writes anything fails exactly where decoding the whole file would.
#include <algorithm>
#include <bit>
#include <limits>

#include "BmpBytes.h"
#include "BmpHeader.h"
#include "BmpLayout.h"
#include "Exceptions.h"
#include "Picture.h"

namespace {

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

}  // namespace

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
