#include "Picture.h"

#include "BmpBytes.h"
#include "BmpDecode.h"
#include "Exceptions.h"
#include "FileIo.h"

namespace {

// Room for w x h pixels; refuses negative sizes and more than kMaxPixels
// before allocating. A vector keeps its buffer when it shrinks.
template <typename Pixel>
void ResizePixels(std::vector<Pixel>& pixels, int32_t width, int32_t height) {
    if (width < 0 || height < 0 || !FitsPictureLimit(uint64_t(width), uint64_t(height))) throw EOutOfResources();
    ResizeOrFail(pixels, size_t(width) * size_t(height));
}

}  // namespace

void TBitmap::SetSize(int32_t width, int32_t height) {
    ResizePixels(FPixels, width, height);
    FWidth = width;
    FHeight = height;
}

void TIndexedPicture::SetSize(int32_t width, int32_t height) {
    ResizePixels(FIndices, width, height);
    FWidth = width;
    FHeight = height;
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> file) {
    // Everything that can refuse the file is checked before the picture
    // changes, so a refused file leaves the picture as it was.
    TBmpFrame(file).DecodeInto(*this);
}

void TBitmap::LoadFromFile(const std::string& path) {
    LoadFromBytes(ReadWholeFile(path));
}
