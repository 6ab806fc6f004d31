#include "Picture.h"

#include "BmpBytes.h"
#include "BmpDecode.h"
#include "Exceptions.h"
#include "FileRead.h"

template <typename T>
void TPixelRows<T>::SetSize(int32_t width, int32_t height) {
    // Refused before anything is allocated.
    if (width < 0 || height < 0 || !FitsPictureLimit(uint64_t(width), uint64_t(height))) throw EOutOfResources();
    ResizeOrFail(FPixels, size_t(width) * size_t(height));
    FWidth = width;
    FHeight = height;
}

template class TPixelRows<uint32_t>;
template class TPixelRows<uint8_t>;

void TBitmap::LoadFromBytes(std::span<const uint8_t> file) {
    // Everything that can refuse the file is checked before the picture
    // changes, so a refused file leaves the picture as it was.
    TBmpFrame(file).DecodeInto(*this);
}

void TBitmap::LoadFromFile(const std::string& path) {
    LoadFromBytes(ReadWholeFile(path));
}
