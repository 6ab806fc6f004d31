#include <algorithm>

#include "Batch.h"
#include "Exceptions.h"
#include "FileIo.h"
#include "FrameSteps.h"

namespace {

// A 16-bit desktop keeps 5 bits of each channel.
void ReduceTo16BitColours(TBitmap& surface) {
    for (int32_t y = 0; y < surface.Height(); ++y) {
        uint32_t* row = surface.Row(y);
        for (int32_t x = 0; x < surface.Width(); ++x) row[x] &= 0xF8F8F8u;
    }
}

}  // namespace

CanvasSize EnlargedSize(int32_t width, int32_t height, int32_t dx, int32_t dy) {
    const int64_t newWidth = int64_t{width} + dx;
    const int64_t newHeight = int64_t{height} + dy;
    if (newWidth == 0 || newHeight == 0) return {0, 0};
    if (newWidth < 0 || newHeight < 0 || newWidth > INT32_MAX || newHeight > INT32_MAX ||
        static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(newHeight) > kMaxPixels)
        throw EOutOfResources();
    return {static_cast<int32_t>(newWidth), static_cast<int32_t>(newHeight)};
}

void DrawEnlarged(const TBitmap& picture, int32_t dx, int32_t dy, TBitmap& surface) {
    const CanvasSize canvas = EnlargedSize(picture.Width(), picture.Height(), dx, dy);
    surface.SetSize(canvas.width, canvas.height);
    if (canvas.width == 0) return;

    // An empty frame has no top-left pixel: its new area is black.
    const uint32_t fill = (picture.Width() > 0 && picture.Height() > 0) ? (picture.Pixel(0, 0) & 0xFFFFFFu) : 0;
    // Where the picture's pixel (0, 0) lands; it may lie outside the canvas.
    const int64_t left = dx / 2;
    const int64_t top = dy;

    // The part of the canvas the picture covers, clipped to both.
    const int64_t x0 = std::max<int64_t>(0, left);
    const int64_t x1 = std::min<int64_t>(canvas.width, left + picture.Width());
    const int64_t y0 = std::max<int64_t>(0, top);
    const int64_t y1 = std::min<int64_t>(canvas.height, top + picture.Height());
    const bool covers = x0 < x1 && y0 < y1;

    for (int32_t y = 0; y < canvas.height; ++y) {
        uint32_t* row = surface.Row(y);
        if (!covers || y < y0 || y >= y1) {
            std::fill_n(row, canvas.width, fill);
            continue;
        }
        const uint32_t* source = picture.Row(static_cast<int32_t>(y - top));
        std::fill(row, row + x0, fill);
        // An opaque copy; pictures hold 0x00RRGGBB, so no byte acts as alpha.
        std::copy(source + (x0 - left), source + (x1 - left), row + x0);
        std::fill(row + x1, row + canvas.width, fill);
    }
}

void LoadFrame(const std::string& path, TBitmap& picture, std::vector<uint8_t>& fileBytes) {
    ReadWholeFile(path, fileBytes);
    picture.LoadFromBytes(fileBytes);
}

CanvasSize ControlSize(const TBitmap& picture, int32_t dx, int32_t dy) {
    return {static_cast<int32_t>(static_cast<uint32_t>(picture.Width()) + static_cast<uint32_t>(dx)),
            static_cast<int32_t>(static_cast<uint32_t>(picture.Height()) + static_cast<uint32_t>(dy))};
}

void DrawFrame(const TBitmap& picture, int32_t dx, int32_t dy, int bitsPerPixel, TBitmap& surface) {
    DrawEnlarged(picture, dx, dy, surface);
    if (bitsPerPixel == 16) ReduceTo16BitColours(surface);
}

std::unique_ptr<TFileReplacement> WriteFrame(const std::string& path, const TBitmap& surface, int bitsPerPixel,
                                             FrameBuffers& buffers) {
    // Made at the first piece, so that a picture too large to write fails
    // before the frame file is touched.
    std::unique_ptr<TFileReplacement> replacement;
    EncodeBmpInPieces(surface, bitsPerPixel, buffers.piece, [&](std::span<const uint8_t> bytes) {
        if (!replacement) replacement = std::make_unique<TFileReplacement>(path, buffers.spareFiles);
        replacement->Write(bytes);
    });
    return replacement;
}

void EnlargeFrame(const std::string& path, int32_t dx, int32_t dy, TBitmap& picture, TImage& Image1,
                  int bitsPerPixel, FrameBuffers& buffers) {
    LoadFrame(path, picture, buffers.fileBytes);

    const CanvasSize size = ControlSize(picture, dx, dy);
    Image1.Width = size.width;
    Image1.Height = size.height;
    DrawFrame(picture, dx, dy, bitsPerPixel, Image1.Picture);
    Image1.HasPicture = true;
    Image1.Changed();

    WriteFrame(path, Image1.Picture, bitsPerPixel, buffers)->Commit();
}
