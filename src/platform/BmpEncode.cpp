// Writing: the row encoders at 16, 24 and 32 bits, the output header, the
// file cut into pieces of whole rows, and the two encoders built on them.
#include "BmpEncode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "BmpBytes.h"
#include "BmpLayout.h"
#include "BmpOutput.h"
#include "Exceptions.h"

void WriteOutputHeader(uint8_t* p, int32_t width, int32_t height, int bitsPerPixel, uint32_t imageSize,
                       uint32_t tableEntries) {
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

namespace {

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

}  // namespace

RowEncoder PickRowEncoder(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 16:
            return EncodeRow16;
        case 24:
            return EncodeRow24;
        case 32:
            return EncodeRow32;
        default:
            throw std::invalid_argument("EncodeBmpInPieces writes 16, 24 or 32 bits per pixel");
    }
}

OutputSize OutputSizeOf(int32_t width, int32_t height, int bitsPerPixel, size_t headerSize) {
    const uint64_t rowSize = RowSize(uint64_t(width), uint64_t(bitsPerPixel));
    const uint64_t imageSize = rowSize * uint64_t(height);
    if (imageSize > std::numeric_limits<uint32_t>::max() - headerSize) throw EOutOfResources();
    return {static_cast<size_t>(rowSize), static_cast<uint32_t>(imageSize)};
}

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
        if (piece.size() < bytes) ResizeOrFail(piece, bytes);
        if (header > 0) writeHeader(piece.data());
        encodeRows(first, count, piece.data() + header);
        write(std::span(piece.data(), bytes));
        first += count;
        header = 0;
    } while (first < rows);
}

namespace {

// Written rows `first` to `first + count - 1`, counted from the bottom row.
void EncodeRows(const TBitmap& picture, RowEncoder encode, size_t rowSize, int32_t first, int32_t count, uint8_t* row) {
    const auto width = size_t(picture.Width());
    for (int32_t stored = first; stored < first + count; ++stored, row += rowSize) {
        uint8_t* end = encode(picture.Row(picture.Height() - 1 - stored), row, width);
        std::fill(end, row + rowSize, uint8_t{0});  // padding, also over a reused buffer
    }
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

void EncodeBmpInPieces(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& piece,
                       const std::function<void(std::span<const uint8_t>)>& write) {
    const RowEncoder encode = PickRowEncoder(bitsPerPixel);
    const OutputSize size = OutputSizeOf(picture.Width(), picture.Height(), bitsPerPixel);
    if (bitsPerPixel == 32) {
        // The pixels are the file's body as they lie in memory.
        ResizeOrFail(piece, kOutputHeaderSize);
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
