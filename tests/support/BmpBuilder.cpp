#include "BmpBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "Bitmap.h"

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kHeaderWithMasksSize = 52;

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v);
    PutU16(out, v >> 16);
}

void SetU32(std::vector<uint8_t>& out, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void PutCoreHeader(std::vector<uint8_t>& out, const BmpFields& f) {
    PutU32(out, kCoreHeaderSize);                  // bcSize
    PutU16(out, static_cast<uint16_t>(f.width));   // bcWidth
    PutU16(out, static_cast<uint16_t>(f.height));  // bcHeight
    PutU16(out, f.planes);                         // bcPlanes
    PutU16(out, f.bitCount);                       // bcBitCount
}

void PutInfoHeader(std::vector<uint8_t>& out, const BmpFields& f) {
    const size_t start = out.size();
    PutU32(out, f.headerSize);                     // biSize
    PutU32(out, static_cast<uint32_t>(f.width));   // biWidth
    PutU32(out, static_cast<uint32_t>(f.height));  // biHeight
    PutU16(out, f.planes);                         // biPlanes
    PutU16(out, f.bitCount);                       // biBitCount
    PutU32(out, f.compression);                    // biCompression
    PutU32(out, f.imageSize);                      // biSizeImage
    PutU32(out, 0);                                // biXPelsPerMeter
    PutU32(out, 0);                                // biYPelsPerMeter
    PutU32(out, f.coloursUsed);                    // biClrUsed
    PutU32(out, 0);                                // biClrImportant
    if (f.headerSize <= kInfoHeaderSize) return;
    out.resize(start + f.headerSize, 0);  // the later header versions' fields, zero
    if (f.headerSize >= kHeaderWithMasksSize) {
        for (size_t i = 0; i < f.masks.size() && i < 3; ++i) SetU32(out, start + kInfoHeaderSize + 4 * i, f.masks[i]);
    }
}

}  // namespace

std::vector<uint8_t> MakeBmpFile(const BmpFields& f, std::span<const uint8_t> pixelBytes) {
    std::vector<uint8_t> out;
    // BITMAPFILEHEADER
    out.push_back(f.signature.size() > 0 ? static_cast<uint8_t>(f.signature[0]) : 0);  // bfType
    out.push_back(f.signature.size() > 1 ? static_cast<uint8_t>(f.signature[1]) : 0);
    PutU32(out, 0);  // bfSize, filled in below
    PutU32(out, 0);  // bfReserved1, bfReserved2
    PutU32(out, 0);  // bfOffBits, filled in below

    const bool core = f.headerSize == kCoreHeaderSize;
    if (core) {
        PutCoreHeader(out, f);
    } else {
        PutInfoHeader(out, f);
    }
    if (!core && f.headerSize < kHeaderWithMasksSize) {
        for (const uint32_t mask : f.masks) PutU32(out, mask);
    }
    for (const uint32_t colour : f.colourTable) {
        out.push_back(static_cast<uint8_t>(colour));                   // blue
        out.push_back(static_cast<uint8_t>(colour >> 8));              // green
        out.push_back(static_cast<uint8_t>(colour >> 16));             // red
        if (!core) out.push_back(static_cast<uint8_t>(colour >> 24));  // rgbReserved
    }
    const size_t pixelOffset = out.size();
    out.insert(out.end(), pixelBytes.begin(), pixelBytes.end());

    SetU32(out, 2, static_cast<uint32_t>(out.size()));
    SetU32(out, 10, f.pixelOffset != 0 ? f.pixelOffset : static_cast<uint32_t>(pixelOffset));
    return out;
}

size_t BmpRowSize(int32_t width, int bitCount) {
    return (size_t(width) * size_t(bitCount) + 31) / 32 * 4;
}

std::vector<uint8_t> PadRows(const std::vector<std::vector<uint8_t>>& rows, size_t rowSize) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) {
        if (row.size() > rowSize) throw std::invalid_argument("PadRows: row longer than the row size");
        out.insert(out.end(), row.begin(), row.end());
        out.resize(out.size() + rowSize - row.size(), 0);
    }
    return out;
}

std::vector<uint8_t> MakeBmp24(int32_t width, int32_t height, std::span<const uint32_t> pixelsTopDown) {
    if (pixelsTopDown.size() != size_t(width) * size_t(height)) throw std::invalid_argument("MakeBmp24: pixel count");
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = pixelsTopDown[size_t(y) * size_t(width) + size_t(x)];
            row.push_back(static_cast<uint8_t>(p));        // blue
            row.push_back(static_cast<uint8_t>(p >> 8));   // green
            row.push_back(static_cast<uint8_t>(p >> 16));  // red
        }
        rows.push_back(row);
    }
    return MakeBmpFile({.width = width, .height = height, .bitCount = 24}, PadRows(rows, BmpRowSize(width, 24)));
}

std::vector<uint8_t> MakeBmp8(int32_t width, int32_t height, std::span<const uint32_t> palette,
                              std::span<const uint8_t> indicesTopDown) {
    if (indicesTopDown.size() != size_t(width) * size_t(height)) throw std::invalid_argument("MakeBmp8: pixel count");
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = height - 1; y >= 0; --y) {
        const auto first = indicesTopDown.begin() + ptrdiff_t(y) * width;
        rows.emplace_back(first, first + width);
    }
    return MakeBmpFile({.width = width,
                        .height = height,
                        .bitCount = 8,
                        .coloursUsed = static_cast<uint32_t>(palette.size()),
                        .colourTable = {palette.begin(), palette.end()}},
                       PadRows(rows, BmpRowSize(width, 8)));
}

std::vector<uint32_t> PixelsOf(const TBitmap& picture) {
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(picture.Width()) * size_t(picture.Height()));
    for (int32_t y = 0; y < picture.Height(); ++y) {
        for (int32_t x = 0; x < picture.Width(); ++x) pixels.push_back(picture.Pixel(x, y));
    }
    return pixels;
}

uint16_t FieldU16(std::span<const uint8_t> file, size_t offset) {
    if (offset + 2 > file.size()) throw std::out_of_range("FieldU16: past the end of the file");
    return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
}

uint32_t FieldU32(std::span<const uint8_t> file, size_t offset) {
    return uint32_t{FieldU16(file, offset)} | uint32_t{FieldU16(file, offset + 2)} << 16;
}

RleStream& RleStream::Run(uint8_t count, uint8_t value) {
    return Raw({count, value});
}

RleStream& RleStream::EndOfLine() {
    return Raw({0, 0});
}

RleStream& RleStream::EndOfBitmap() {
    return Raw({0, 1});
}

RleStream& RleStream::Delta(uint8_t dx, uint8_t dy) {
    return Raw({0, 2, dx, dy});
}

RleStream& RleStream::Absolute(uint8_t count, const std::vector<uint8_t>& data) {
    if (count < 3) throw std::invalid_argument("RleStream::Absolute: counts 0 to 2 are escapes");
    Raw({0, count});
    Raw(data);
    if (data.size() % 2 != 0) FBytes.push_back(0);  // pad to 16 bits
    return *this;
}

RleStream& RleStream::Raw(const std::vector<uint8_t>& data) {
    FBytes.insert(FBytes.end(), data.begin(), data.end());
    return *this;
}

std::vector<uint8_t> RandomBytes(size_t count, std::mt19937& random) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint32_t> RandomTable(size_t entries, std::mt19937& random) {
    std::vector<uint32_t> table(entries);
    for (uint32_t& c : table) c = random() & 0xFFFFFF;
    return table;
}
