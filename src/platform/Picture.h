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

// The pixels of a picture of w x h, one T each, kept alike by both picture
// kinds. Row(0) is the top row on screen; in memory the rows lie bottom-up,
// in the order of a bottom-up BMP file's body and of a Windows DIB, so that
// a 32-bit file is written and the window painted straight from a TBitmap.
template <typename T>
class TPixelRows {
public:
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // Makes a picture of exactly w x h pixels (contents unspecified).
    // Fails with "Out of system resources" for negative sizes or more than
    // kMaxPixels; keeps its buffer when shrinking, so reuse allocates nothing.
    void SetSize(int32_t width, int32_t height);

    T* Row(int32_t y) { return FPixels.data() + RowOffset(y); }
    const T* Row(int32_t y) const { return FPixels.data() + RowOffset(y); }
    // All pixels, the bottom row first.
    T* Bits() { return FPixels.data(); }
    const T* Bits() const { return FPixels.data(); }
    T Pixel(int32_t x, int32_t y) const { return Row(y)[x]; }

private:
    size_t RowOffset(int32_t y) const { return static_cast<size_t>(FHeight - 1 - y) * static_cast<size_t>(FWidth); }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<T> FPixels;
};

extern template class TPixelRows<uint32_t>;
extern template class TPixelRows<uint8_t>;

// A picture in colours: 32-bit words 0x00RRGGBB, in memory the bytes B, G,
// R, 0 of a 32-bit BMP file's pixels.
class TBitmap : public TPixelRows<uint32_t> {
public:
    // Decodes a whole BMP file (every reading rule); replaces everything the
    // picture held. A 0-byte file gives a 0 x 0 picture.
    void LoadFromBytes(std::span<const uint8_t> file);
    // Reads the file ("Cannot open file ...") and decodes it.
    void LoadFromFile(const std::string& path);
};

// A 1, 4 or 8-bit picture as the file holds it: one colour index per pixel
// (a byte each) and the colour table they index. A frame written at its own
// depth keeps both exactly.
class TIndexedPicture : public TPixelRows<uint8_t> {
public:
    // 1, 4 or 8: the depth the picture is written at.
    int BitsPerPixel = 8;
    // The entries as stored in the file's RGBQUADs: 0xRRGGBB and the fourth
    // byte above them. At most 256; indices beyond the table stay as they are.
    std::vector<uint32_t> ColourTable;
};
