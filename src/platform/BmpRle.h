// Run-length coded BMP pixels (BI_RLE8, BI_RLE4), decoded by our own code.
#pragma once

#include <array>
#include <cstdint>
#include <span>

class TBitmap;
class TIndexedPicture;

enum class RleKind { Rle8, Rle4 };

// Decodes the run-length data into `picture`, which already has the frame's
// size and is bottom-up in the file's sense (the first coded row is the
// bottom row). Every pixel the data does not set is black. Runs and deltas
// that leave a row or the picture are clipped, never wrapped and never
// written outside. The data may end anywhere, with or without an end of
// bitmap; every step consumes input, so the loop always ends.
void DecodeRle(std::span<const uint8_t> data, RleKind kind, const std::array<uint32_t, 256>& palette, TBitmap& picture);
// The same as colour indices: every pixel the data does not set is index 0.
void DecodeRle(std::span<const uint8_t> data, RleKind kind, TIndexedPicture& picture);
