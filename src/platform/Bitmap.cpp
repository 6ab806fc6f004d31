// Placeholder until the BMP codec lands: every frame is refused.
#include "Bitmap.h"

#include "Exceptions.h"
#include "FileIo.h"

BmpHeaderInfo ReadBmpHeader(std::span<const uint8_t>) {
    throw EInvalidGraphic();
}

void TBitmap::SetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) > kMaxPixels) throw EOutOfResources();
    FWidth = width;
    FHeight = height;
    FPixels.resize(size_t(width) * size_t(height));
}

void TBitmap::LoadFromBytes(std::span<const uint8_t>) {
    throw EInvalidGraphic();
}

void TBitmap::LoadFromFile(const std::string& path) {
    LoadFromBytes(ReadWholeFile(path));
}

void EncodeBmp(const TBitmap&, int, std::vector<uint8_t>&) {
    throw EOutOfResources();
}
