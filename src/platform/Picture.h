// The pictures a frame is decoded into and drawn on: TBitmap in colours,
// TIndexedPicture as colour indices with their table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Largest picture we make: more pixels than this, as w*h or W*H, are refused
// with "Out of system resources" before anything is allocated.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// The largest picture we make, by pixels and by either side: a side beyond
// the pixel limit can only belong to an empty picture, and refusing it keeps
// every row's byte count within 32 bits.
inline bool FitsPictureLimit(uint64_t width, uint64_t height) {
    return width <= kMaxPixels && height <= kMaxPixels && width * height <= kMaxPixels;
}

// TBitmap: a picture of w x h pixels held as 32-bit words 0x00RRGGBB. Row 0
// is the top row on screen, but in memory the rows lie bottom-up and each
// pixel is the bytes B, G, R, 0: the pixels are exactly the body of a 32-bit
// bottom-up BMP file, which is therefore written straight from them.
class TBitmap {
public:
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // Makes a picture of exactly w x h pixels (contents unspecified).
    // Fails with "Out of system resources" for negative sizes or more than
    // kMaxPixels; keeps its buffer when shrinking, so reuse allocates nothing.
    void SetSize(int32_t width, int32_t height);

    uint32_t* Row(int32_t y) { return FPixels.data() + RowOffset(y); }
    const uint32_t* Row(int32_t y) const { return FPixels.data() + RowOffset(y); }
    // All pixels, the bottom row first.
    uint32_t* Bits() { return FPixels.data(); }
    const uint32_t* Bits() const { return FPixels.data(); }
    uint32_t Pixel(int32_t x, int32_t y) const { return Row(y)[x]; }

    // Decodes a whole BMP file (every reading rule); replaces everything the
    // picture held. A 0-byte file gives a 0 x 0 picture.
    void LoadFromBytes(std::span<const uint8_t> file);
    // Reads the file ("Cannot open file ...") and decodes it.
    void LoadFromFile(const std::string& path);

private:
    size_t RowOffset(int32_t y) const { return static_cast<size_t>(FHeight - 1 - y) * static_cast<size_t>(FWidth); }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<uint32_t> FPixels;
};

// A 1, 4 or 8-bit picture as the file holds it: one colour index per pixel
// (a byte each, rows top-down in memory) and the colour table they index.
// A frame written at its own depth keeps both exactly.
class TIndexedPicture {
public:
    // 1, 4 or 8: the depth the picture is written at.
    int BitsPerPixel = 8;
    // The entries as stored in the file's RGBQUADs: 0xRRGGBB and the fourth
    // byte above them. At most 256; indices beyond the table stay as they are.
    std::vector<uint32_t> ColourTable;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // As TBitmap::SetSize: the same limits, the buffer kept when shrinking.
    void SetSize(int32_t width, int32_t height);

    uint8_t* Row(int32_t y) { return FIndices.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
    const uint8_t* Row(int32_t y) const {
        return FIndices.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
    }
    uint8_t* Bits() { return FIndices.data(); }
    uint8_t Pixel(int32_t x, int32_t y) const { return Row(y)[x]; }

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<uint8_t> FIndices;
};
