// Writing a picture as an uncompressed bottom-up BMP file, handed over a
// piece at a time so that a frame is never held whole as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "Picture.h"

// Bytes of the file handed over at once by EncodeBmpInPieces (or one row,
// when a row alone is larger): a frame is written without holding it whole.
inline constexpr size_t kEncodePieceBytes = 256 * 1024;

// Writes the picture as an uncompressed bottom-up BMP: 54-byte header,
// BI_RGB, no colour table, rows padded to 4 bytes with 0, at 32, 24 or 16
// (5-5-5) bits per pixel. The file goes to `write` a piece at a time, in
// order: the header and the first rows, then whole rows; at 32 bits the
// header alone, then the picture's pixels as they lie in memory. `piece`
// holds one piece and is reused. Fails with "Out of system resources" when
// the file would not fit the 32-bit size fields.
void EncodeBmpInPieces(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& piece,
                       const std::function<void(std::span<const uint8_t>)>& write);

// The indexed picture as an uncompressed bottom-up BMP at its depth: a
// 54-byte header with its table's length as colours used, the table as
// RGBQUADs, then rows packed high bits first and padded to 4 bytes with 0.
// Handed to `write` in pieces as EncodeBmpInPieces does. Fails with "Out of
// system resources" when the file would not fit the 32-bit size fields.
void EncodeIndexedBmpInPieces(const TIndexedPicture& picture, std::vector<uint8_t>& piece,
                              const std::function<void(std::span<const uint8_t>)>& write);
