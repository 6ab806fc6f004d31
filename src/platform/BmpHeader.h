// The header check: a frame's header against the reading rules, without its
// pixels. It shares its parser with every decode, so a batch refuses before
// writing anything exactly the frames that decoding would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// What the header of a BMP file says, once it has passed the reading rules.
struct BmpHeaderInfo {
    int32_t width = 0;   // 0 or more
    int32_t height = 0;  // 0 or more (top-down files report |height|)
    bool topDown = false;
    int bitsPerPixel = 0;      // 1, 4, 8, 16, 24 or 32
    uint32_t compression = 0;  // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS
    bool emptyFile = false;    // a 0-byte file: a 0 x 0 picture
};

// Checks a frame's header against the reading rules without decoding the
// pixels: "Bitmap image is not valid", "Stream read error",
// "Out of system resources", as reading the whole file would fail.
BmpHeaderInfo ReadBmpHeader(std::span<const uint8_t> file);

// Gives the first `count` bytes of a file (all of them when it is shorter).
using ReadFileStartFn = std::function<std::span<const uint8_t>(size_t count)>;

// The same check on a file of `fileSize` bytes without reading its pixels:
// only as much of its start as the headers, masks and colour table take is
// asked of `readStart`, and it fails exactly where the check of the whole
// file would.
BmpHeaderInfo ReadBmpHeader(uint64_t fileSize, const ReadFileStartFn& readStart);
