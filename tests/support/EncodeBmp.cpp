#include "EncodeBmp.h"

#include <span>

#include "Bitmap.h"

void EncodeBmp(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& out) {
    std::vector<uint8_t> piece;
    out.clear();
    EncodeBmpInPieces(picture, bitsPerPixel, piece,
                      [&](std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
}
