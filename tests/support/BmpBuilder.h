// Builds BMP files in memory for tests, byte by byte, without the codec
// under test, and reads pictures back into plain pixel vectors.
//
//   auto file = MakeBmpFile({.width = 2, .height = -1, .bitCount = 24}, pixelBytes);
//   auto frame = MakeBmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

class TBitmap;

// The header fields of a file to build. Defaults make a valid 1 x 1 24-bit
// BI_RGB file with a 40-byte BITMAPINFOHEADER.
struct BmpFields {
    std::string signature = "BM";  // file header bytes 0-1, written as given (2 bytes, padded with 0)
    uint32_t pixelOffset = 0;      // file header bytes 10-13; 0 writes the true offset of the pixels
    // Info header size. 12 writes a BITMAPCOREHEADER (16-bit width, height,
    // planes, bit count; colour table of RGBTRIPLEs; the fields below from
    // compression on are not written). 40 or more writes a BITMAPINFOHEADER
    // filled up with zeros to this size; a header of 52 bytes or more holds
    // the masks at bytes 40-51, as the V4 and V5 headers do. A size under
    // 40 other than 12 is written into the size field of a whole 40-byte
    // BITMAPINFOHEADER, so that only the size field is wrong.
    uint32_t headerSize = 40;
    int32_t width = 1;              // biWidth (core: written as 16 bits)
    int32_t height = 1;             // biHeight, negative for top-down (core: 16 bits)
    uint16_t planes = 1;            // biPlanes
    uint16_t bitCount = 24;         // biBitCount
    uint32_t compression = 0;       // biCompression: 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS
    uint32_t imageSize = 0;         // biSizeImage
    uint32_t coloursUsed = 0;       // biClrUsed
    std::vector<uint32_t> masks{};  // red, green, blue masks; after a header under 52 bytes, inside one of 52 or more
    // 0xRRGGBB entries, written as RGBQUAD with the top byte as its fourth
    // (core: RGBTRIPLE, the top byte dropped).
    std::vector<uint32_t> colourTable{};
};

// File header, info header, masks, colour table, then `pixelBytes` as given.
std::vector<uint8_t> MakeBmpFile(const BmpFields& fields, std::span<const uint8_t> pixelBytes = {});

// Bytes of one stored row: the smallest multiple of 4 that holds its bits.
size_t BmpRowSize(int32_t width, int bitCount);

// Concatenates rows as stored in the file, each padded with zeros to rowSize.
std::vector<uint8_t> PadRows(const std::vector<std::vector<uint8_t>>& rows, size_t rowSize);

// A bottom-up 24-bit BI_RGB file of the picture; pixels are 0x00RRGGBB,
// row by row from the top.
std::vector<uint8_t> MakeBmp24(int32_t width, int32_t height, std::span<const uint32_t> pixelsTopDown);

// A bottom-up 8-bit BI_RGB file with the given colour table (0x00RRGGBB)
// and one colour index per pixel, row by row from the top.
std::vector<uint8_t> MakeBmp8(int32_t width, int32_t height, std::span<const uint32_t> palette,
                              std::span<const uint8_t> indicesTopDown);

// The picture's pixels (0x00RRGGBB), row by row from the top.
std::vector<uint32_t> PixelsOf(const TBitmap& picture);

// Little-endian fields of a file, e.g. to check a written header.
uint16_t FieldU16(std::span<const uint8_t> file, size_t offset);
uint32_t FieldU32(std::span<const uint8_t> file, size_t offset);

// Run-length data (BI_RLE8 / BI_RLE4), one command at a time.
class RleStream {
public:
    // Encoded run: `count` pixels of index `value` (RLE4: its two nibbles in turn).
    RleStream& Run(uint8_t count, uint8_t value);
    RleStream& EndOfLine();                    // 0, 0
    RleStream& EndOfBitmap();                  // 0, 1
    RleStream& Delta(uint8_t dx, uint8_t dy);  // 0, 2, dx, dy: dy moves up
    // Absolute run of `count` pixels stored in `data` (RLE8: one byte each;
    // RLE4: two per byte, high nibble first), padded to 16 bits here.
    RleStream& Absolute(uint8_t count, const std::vector<uint8_t>& data);
    // Bytes as given, e.g. a command cut off by the end of the file.
    RleStream& Raw(const std::vector<uint8_t>& data);

    const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

// Random content for differential tests: bytes, and a colour table whose
// fourth bytes are 0.
std::vector<uint8_t> RandomBytes(size_t count, std::mt19937& random);
std::vector<uint32_t> RandomTable(size_t entries, std::mt19937& random);
