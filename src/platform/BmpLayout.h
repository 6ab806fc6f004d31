// A BMP file as the reading rules see it, and the format's fixed sizes and
// codes: shared by the header check, the decoders and the encoders. Not for
// use outside the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "BmpHeader.h"

inline constexpr size_t kFileHeaderSize = 14;
inline constexpr uint32_t kCoreHeaderSize = 12;  // BITMAPCOREHEADER
inline constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
// Headers of 52 bytes and more (the V2 to V5 info headers) carry the three
// BI_BITFIELDS masks themselves, at bytes 40 to 51; after a shorter header
// the masks follow it.
inline constexpr uint32_t kHeaderWithMasksSize = 52;
inline constexpr size_t kMasksSize = 12;
inline constexpr uint32_t kMaxColourEntries = 256;

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;

struct PixelMasks {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
};

// BI_RGB at 16 bits per pixel is 5-5-5 below an unused top bit; at 32 bits
// the fourth byte is not alpha and plays no part.
inline constexpr PixelMasks kRgb16Masks{0x7C00, 0x03E0, 0x001F};
inline constexpr PixelMasks kRgb32Masks{0x00FF0000, 0x0000FF00, 0x000000FF};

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

// Raised when the bytes at hand end before the file does and more of its
// start is needed: the first `count` bytes of the file.
struct NeedMoreBytes {
    uint64_t count;
};

// The one parser behind the header check and every decode, so that each
// fails exactly where the others would. `file` is the whole file, or its
// first bytes when fileSize is larger: then only the header fields are sure
// (NeedMoreBytes when they reach beyond `file`), and the pixel data is what
// `file` holds of it.
BmpLayout ParseBmp(std::span<const uint8_t> file, uint64_t fileSize);

// Bytes of one stored row: the smallest multiple of 4 that holds its bits.
inline uint64_t RowSize(uint64_t width, uint64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

inline bool IsRunLength(const BmpLayout& layout) {
    return layout.info.compression == kBiRle8 || layout.info.compression == kBiRle4;
}
