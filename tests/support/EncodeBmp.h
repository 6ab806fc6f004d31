// The whole file EncodeBmpInPieces writes, joined in memory: what the
// tests, the fuzz target and the benchmark read back. The program itself
// only ever writes a frame in pieces.
#pragma once

#include <cstdint>
#include <vector>

class TBitmap;

// The picture as an uncompressed bottom-up BMP at 32, 24 or 16 bits, as
// EncodeBmpInPieces writes it, in `out`. Replaces what `out` held; reuses
// its capacity.
void EncodeBmp(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& out);
