#include <algorithm>
#include <array>

#include "Exceptions.h"
#include "FileRead.h"
#include "FrameStep.h"
#include "Pipeline.h"

namespace {

// A 16-bit desktop keeps 5 bits of each channel.
void ReduceTo16BitColours(TBitmap& surface) {
    for (int32_t y = 0; y < surface.Height(); ++y) {
        uint32_t* row = surface.Row(y);
        for (int32_t x = 0; x < surface.Width(); ++x) row[x] &= 0xF8F8F8u;
    }
}

// Where the picture lies on the canvas: its pixel (0, 0) at (left, top),
// which may be outside, and the part of the canvas it covers, clipped to
// both.
struct Placement {
    int64_t left, top;
    int64_t x0, x1, y0, y1;
    bool Covers() const { return x0 < x1 && y0 < y1; }
};

Placement PlaceOn(CanvasSize canvas, int32_t width, int32_t height, int32_t dx, int32_t dy) {
    Placement at{dx / 2, dy, 0, 0, 0, 0};
    at.x0 = std::max<int64_t>(0, at.left);
    at.x1 = std::min<int64_t>(canvas.width, at.left + width);
    at.y0 = std::max<int64_t>(0, at.top);
    at.y1 = std::min<int64_t>(canvas.height, at.top + height);
    return at;
}

// The new area: every pixel of the surface the picture does not cover.
template <typename Picture, typename Pixel>
void FillAround(Picture& surface, const Placement& at, Pixel fill) {
    for (int32_t y = 0; y < surface.Height(); ++y) {
        Pixel* row = surface.Row(y);
        if (!at.Covers() || y < at.y0 || y >= at.y1) {
            std::fill_n(row, surface.Width(), fill);
            continue;
        }
        std::fill(row, row + at.x0, fill);
        std::fill(row + at.x1, row + surface.Width(), fill);
    }
}

// The picture straight from the file onto the surface.
void DrawEnlargedFrame(const TBmpFrame& frame, int32_t dx, int32_t dy, TBitmap& surface) {
    const CanvasSize canvas = EnlargedSize(frame.Width(), frame.Height(), dx, dy);
    surface.SetSize(canvas.width, canvas.height);
    if (canvas.width == 0) return;
    const Placement at = PlaceOn(canvas, frame.Width(), frame.Height(), dx, dy);
    FillAround(surface, at, frame.TopLeft());
    frame.DecodeOnto(surface, at.left, at.top);
}

// The picture enlarged onto the surface, the new area in `fill`.
template <typename Picture, typename Pixel>
void DrawPlaced(const Picture& picture, int32_t dx, int32_t dy, Pixel fill, Picture& surface) {
    const CanvasSize canvas = EnlargedSize(picture.Width(), picture.Height(), dx, dy);
    surface.SetSize(canvas.width, canvas.height);
    if (canvas.width == 0) return;
    const Placement at = PlaceOn(canvas, picture.Width(), picture.Height(), dx, dy);
    FillAround(surface, at, fill);
    if (!at.Covers()) return;
    for (int64_t y = at.y0; y < at.y1; ++y) {
        const Pixel* source = picture.Row(static_cast<int32_t>(y - at.top));
        std::copy(source + (at.x0 - at.left), source + (at.x1 - at.left), surface.Row(static_cast<int32_t>(y)) + at.x0);
    }
}

bool HasPixels(const auto& picture) {
    return picture.Width() > 0 && picture.Height() > 0;
}

// Depths written with a colour table, from the frame's indices.
bool IsIndexedDepth(int depth) {
    return depth >= 1 && depth <= 8;
}

// The indices in their table's colours; indices beyond it are black.
void ShowInColours(const TIndexedPicture& indexed, TBitmap& surface) {
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < indexed.ColourTable.size(); ++i) colours[i] = indexed.ColourTable[i] & 0xFFFFFF;
    surface.SetSize(indexed.Width(), indexed.Height());
    for (int32_t y = 0; y < surface.Height(); ++y) {
        const uint8_t* source = indexed.Row(y);
        uint32_t* row = surface.Row(y);
        for (int32_t x = 0; x < surface.Width(); ++x) row[x] = colours[source[x]];
    }
}

int WrittenDepth(int frameDepth, int bitsPerPixel) {
    if (bitsPerPixel != kKeepFrameDepth) return bitsPerPixel;
    return frameDepth != 0 ? frameDepth : 32;
}

}  // namespace

CanvasFault CanvasFaultOf(int32_t width, int32_t height, int32_t dx, int32_t dy) {
    const int64_t newWidth = int64_t{width} + dx;
    const int64_t newHeight = int64_t{height} + dy;
    if (newWidth == 0 || newHeight == 0) return CanvasFault::None;
    if (newWidth < 0 || newHeight < 0) return CanvasFault::Negative;
    if (newWidth > INT32_MAX || newHeight > INT32_MAX ||
        !FitsPictureLimit(static_cast<uint64_t>(newWidth), static_cast<uint64_t>(newHeight)))
        return CanvasFault::TooLarge;
    return CanvasFault::None;
}

CanvasSize EnlargedSize(int32_t width, int32_t height, int32_t dx, int32_t dy) {
    if (CanvasFaultOf(width, height, dx, dy) != CanvasFault::None) throw EOutOfResources();
    const int64_t newWidth = int64_t{width} + dx;
    const int64_t newHeight = int64_t{height} + dy;
    if (newWidth == 0 || newHeight == 0) return {0, 0};
    return {static_cast<int32_t>(newWidth), static_cast<int32_t>(newHeight)};
}

void DrawEnlarged(const TBitmap& picture, int32_t dx, int32_t dy, TBitmap& surface) {
    // An empty frame has no top-left pixel: its new area is black. The copy
    // is opaque; pictures hold 0x00RRGGBB, so no byte acts as alpha.
    DrawPlaced(picture, dx, dy, HasPixels(picture) ? picture.Pixel(0, 0) & 0xFFFFFFu : 0u, surface);
}

void DrawEnlarged(const TIndexedPicture& picture, int32_t dx, int32_t dy, TIndexedPicture& surface) {
    DrawPlaced(picture, dx, dy, HasPixels(picture) ? picture.Pixel(0, 0) : uint8_t{0}, surface);
    surface.BitsPerPixel = picture.BitsPerPixel;
    surface.ColourTable = picture.ColourTable;
}

CanvasSize ControlSize(int32_t width, int32_t height, int32_t dx, int32_t dy) {
    return {static_cast<int32_t>(static_cast<uint32_t>(width) + static_cast<uint32_t>(dx)),
            static_cast<int32_t>(static_cast<uint32_t>(height) + static_cast<uint32_t>(dy))};
}

CanvasSize ControlSize(const TBmpFrame& frame, int32_t dx, int32_t dy) {
    return ControlSize(frame.Width(), frame.Height(), dx, dy);
}

void DrawFrame(const TBmpFrame& frame, int32_t dx, int32_t dy, int bitsPerPixel, TBitmap& picture, TBitmap& surface) {
    if (frame.RunLengthEncoded()) {
        frame.DecodeInto(picture);
        DrawEnlarged(picture, dx, dy, surface);
    } else {
        DrawEnlargedFrame(frame, dx, dy, surface);
    }
    if (bitsPerPixel == 16) ReduceTo16BitColours(surface);
}

int WrittenDepth(const TBmpFrame& frame, int bitsPerPixel) {
    return WrittenDepth(frame.BitsPerPixel(), bitsPerPixel);
}

void DrawFrameToWrite(const TBmpFrame& frame, int32_t dx, int32_t dy, int depth, TBitmap& picture, TBitmap& surface,
                      FrameBuffers& buffers) {
    if (!IsIndexedDepth(depth)) {
        DrawFrame(frame, dx, dy, depth, picture, surface);
        return;
    }
    frame.DecodeIndicesInto(buffers.indexed);
    DrawEnlarged(buffers.indexed, dx, dy, buffers.indexedSurface);
    ShowInColours(buffers.indexedSurface, surface);
}

void EncodeFrame(const TBitmap& surface, int depth, FrameBuffers& buffers, const PieceWriter& write) {
    if (IsIndexedDepth(depth)) {
        EncodeIndexedBmpInPieces(buffers.indexedSurface, buffers.piece, write);
    } else {
        EncodeBmpInPieces(surface, depth, buffers.piece, write);
    }
}

namespace {

TFileReader OpenFrame(const FrameFile& file) {
    if (file.folder) return TFileReader(*file.folder, file.relative, file.shown);
    return TFileReader(file.shown);
}

void ReadWholeFrame(const FrameFile& file, std::vector<uint8_t>& bytes) {
    TFileReader reader = OpenFrame(file);
    bytes.resize(static_cast<size_t>(reader.Size()));
    bytes.resize(reader.ReadAt(0, bytes));
}

// The frame, read whole into buffers.fileBytes, drawn whole on `surface`
// for writing at `depth` (or at its own where that is kKeepFrameDepth) and
// handed to the sink. `shown`, the window's Image1, gets the new size and
// then shows the drawn frame, before the sink takes it.
StoreEntry DrawAndHandOn(const FrameFile& file, int32_t dx, int32_t dy, int depth, TBitmap& picture, TBitmap& surface,
                         FrameBuffers& buffers, TFrameSink& sink, size_t index, TImage* shown) {
    ReadWholeFrame(file, buffers.fileBytes);
    const TBmpFrame frame(buffers.fileBytes);
    if (shown) {
        const CanvasSize size = ControlSize(frame, dx, dy);
        shown->Width = size.width;
        shown->Height = size.height;
    }
    depth = WrittenDepth(frame, depth);
    DrawFrameToWrite(frame, dx, dy, depth, picture, surface, buffers);
    if (shown) {
        shown->HasPicture = true;
        shown->Changed();
    }
    TContentHash old;
    old.Add(buffers.fileBytes);
    return sink.Take(index, file, old, [&](const PieceWriter& write) { EncodeFrame(surface, depth, buffers, write); });
}

}  // namespace

StoreEntry EnlargeFrame(const FrameFile& frameFile, int32_t dx, int32_t dy, TBitmap& picture, TImage* Image1,
                        int bitsPerPixel, FrameBuffers& buffers, TFrameSink& sink, size_t index,
                        const std::function<void(CanvasSize)>& sized) {
    // The window shows each frame as it is drawn.
    if (Image1)
        return DrawAndHandOn(frameFile, dx, dy, bitsPerPixel, picture, Image1->Picture, buffers, sink, index, Image1);
    int depth = 0;
    {
        TFileReader file = OpenFrame(frameFile);
        // The old content's hash, fed with the file's bytes in order as the
        // reads reach them; what they skip is read at the end.
        TContentHash old;
        uint64_t hashed = 0;
        auto readAt = [&](uint64_t offset, std::span<uint8_t> into) {
            const size_t got = file.ReadAt(offset, into);
            if (offset <= hashed && hashed < offset + got) {
                old.Add(into.subspan(static_cast<size_t>(hashed - offset), static_cast<size_t>(offset + got - hashed)));
                hashed = offset + got;
            }
            return got;
        };
        TBmpFrameReader frame(file.Size(), readAt, buffers.pieces);
        if (sized) sized(ControlSize(frame.Width(), frame.Height(), dx, dy));
        depth = WrittenDepth(frame.BitsPerPixel(), bitsPerPixel);
        if (!frame.RunLengthEncoded() && !IsIndexedDepth(depth)) {
            const CanvasSize canvas = EnlargedSize(frame.Width(), frame.Height(), dx, dy);
            const uint32_t fill = canvas.width == 0 ? 0 : frame.TopLeft();
            const Placement at = PlaceOn(canvas, frame.Width(), frame.Height(), dx, dy);
            // The sink takes the old content's hash once the new file is
            // written, so the file is read to its end in the same pass.
            return sink.Take(index, frameFile, old, [&](const PieceWriter& write) {
                frame.EncodeOnCanvas(canvas.width, canvas.height, at.left, at.top, fill, depth, write);
                std::vector<uint8_t>& rest = buffers.pieces.read;
                for (size_t got; (got = file.ReadAt(hashed, rest)) > 0; hashed += got)
                    old.Add(std::span(rest.data(), got));
            });
        }
    }
    return DrawAndHandOn(frameFile, dx, dy, depth, picture, buffers.surface, buffers, sink, index, nullptr);
}
