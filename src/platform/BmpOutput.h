// The file we write, as the encoders and TBmpFrameReader build it: its
// header, its rows and the pieces they go out in. Not for use outside the
// codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

inline constexpr size_t kOutputHeaderSize = 54;

// The 54-byte header; a colour table of `tableEntries` RGBQUADs follows it.
void WriteOutputHeader(uint8_t* p, int32_t width, int32_t height, int bitsPerPixel, uint32_t imageSize,
                       uint32_t tableEntries = 0);

// Each writes `count` pixels as a written row at 16, 24 or 32 bits and
// returns the end of what it wrote.
using RowEncoder = uint8_t* (*)(const uint32_t* src, uint8_t* dst, size_t count);
RowEncoder PickRowEncoder(int bitsPerPixel);

// Bytes of one written row and of all rows; refuses a file that would not
// fit the 32-bit size fields.
struct OutputSize {
    size_t rowSize;
    uint32_t imageSize;
};

OutputSize OutputSizeOf(int32_t width, int32_t height, int bitsPerPixel, size_t headerSize = kOutputHeaderSize);

using PieceWriter = std::function<void(std::span<const uint8_t>)>;

// A file of a header and `rows` rows of size.rowSize bytes, handed to
// `write` in pieces of whole rows: kEncodePieceBytes of them, or a single
// row when one row alone is larger. The header goes out with the first
// piece, so a small frame is one write. `encodeRows(first, count, dst)`
// fills rows first to first + count - 1, counted from the bottom.
void WriteRowsInPieces(size_t headerSize, const std::function<void(uint8_t*)>& writeHeader, const OutputSize& size,
                       int32_t rows, const std::function<void(int32_t, int32_t, uint8_t*)>& encodeRows,
                       std::vector<uint8_t>& piece, const PieceWriter& write);
