// Bytes in, picture or failure out; then the picture enlarged a little and
// written into memory, and a 1, 4 or 8-bit one also as indices. The header
// check must agree with the full decode, and what the writer writes must
// read back as the same picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "Batch.h"
#include "Bitmap.h"
#include "EncodeBmp.h"
#include "Exceptions.h"

namespace {

// Larger declared pictures are still parsed, but not decoded: filling a
// large picture per input would only slow the search down.
constexpr uint64_t kLargestDecoded = uint64_t{1} << 16;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    BmpHeaderInfo header;
    std::string headerFailure;
    try {
        header = ReadBmpHeader(bytes);
    } catch (const Exception& e) {
        headerFailure = e.Message();
    }
    if (headerFailure.empty() && uint64_t(header.width) * uint64_t(header.height) > kLargestDecoded) return 0;

    TBitmap picture;
    std::string loadFailure;
    try {
        picture.LoadFromBytes(bytes);
    } catch (const Exception& e) {
        loadFailure = e.Message();
    }
    Check(headerFailure == loadFailure);
    if (!loadFailure.empty()) return 0;
    Check(picture.Width() == header.width && picture.Height() == header.height);
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) Check(picture.Pixel(x, y) <= 0xFFFFFF);

    const int32_t dx = static_cast<int32_t>(size % 9) - 4;
    const int32_t dy = static_cast<int32_t>(size % 7) - 3;
    const uint64_t canvasWidth = uint64_t(std::max<int64_t>(0, int64_t{picture.Width()} + dx));
    const uint64_t canvasHeight = uint64_t(std::max<int64_t>(0, int64_t{picture.Height()} + dy));
    if (canvasWidth * canvasHeight > kLargestDecoded) return 0;  // a 2,000,000 x 0 frame grows large
    TBitmap surface;
    try {
        DrawEnlarged(picture, dx, dy, surface);
    } catch (const EOutOfResources&) {
        Check(picture.Width() + dx < 0 || picture.Height() + dy < 0);
        return 0;
    }
    // Uncompressed pixels also go straight from the file onto a canvas; it
    // must come out as the decoded picture drawn enlarged.
    const TBmpFrame frame(bytes);
    if (!frame.RunLengthEncoded()) {
        Check(frame.TopLeft() == (picture.Width() && picture.Height() ? picture.Pixel(0, 0) : 0));
        constexpr uint32_t kUntouched = 0xFF000000;  // no pixel's value
        TBitmap straight;
        straight.SetSize(surface.Width(), surface.Height());
        for (int32_t y = 0; y < straight.Height(); ++y) std::fill_n(straight.Row(y), straight.Width(), kUntouched);
        frame.DecodeOnto(straight, dx / 2, dy);
        for (int32_t y = 0; y < straight.Height(); ++y) {
            for (int32_t x = 0; x < straight.Width(); ++x) {
                const int64_t sx = int64_t{x} - dx / 2, sy = int64_t{y} - dy;
                const bool covered = sx >= 0 && sy >= 0 && sx < picture.Width() && sy < picture.Height();
                Check(straight.Pixel(x, y) == (covered ? surface.Pixel(x, y) : kUntouched));
            }
        }
    }

    // A 1, 4 or 8-bit frame also decodes to indices, which give its colours
    // except where the file sets no pixel (black there, index 0); enlarged
    // and written at its depth, the indices and the table read back.
    if (header.bitsPerPixel >= 1 && header.bitsPerPixel <= 8) {
        TIndexedPicture indexed, enlarged, back;
        frame.DecodeIndicesInto(indexed);
        Check(indexed.Width() == picture.Width() && indexed.Height() == picture.Height());
        for (int32_t y = 0; y < indexed.Height(); ++y) {
            for (int32_t x = 0; x < indexed.Width(); ++x) {
                const uint8_t index = indexed.Pixel(x, y);
                const uint32_t colour = index < indexed.ColourTable.size() ? indexed.ColourTable[index] & 0xFFFFFF : 0;
                Check(picture.Pixel(x, y) == colour || (picture.Pixel(x, y) == 0 && index == 0));
            }
        }
        DrawEnlarged(indexed, dx, dy, enlarged);
        std::vector<uint8_t> file, piece;
        EncodeIndexedBmpInPieces(
            enlarged, piece, [&](std::span<const uint8_t> part) { file.insert(file.end(), part.begin(), part.end()); });
        TBmpFrame(file).DecodeIndicesInto(back);
        Check(back.BitsPerPixel == enlarged.BitsPerPixel && back.ColourTable == enlarged.ColourTable);
        Check(back.Width() == enlarged.Width() && back.Height() == enlarged.Height());
        for (int32_t y = 0; y < back.Height(); ++y)
            for (int32_t x = 0; x < back.Width(); ++x) Check(back.Pixel(x, y) == enlarged.Pixel(x, y));
    }

    std::vector<uint8_t> out;
    for (int bits : {32, 24, 16}) {
        EncodeBmp(surface, bits, out);
        TBitmap back;
        back.LoadFromBytes(out);
        Check(back.Width() == surface.Width() && back.Height() == surface.Height());
        const uint32_t mask = bits == 16 ? 0xF8F8F8 : 0xFFFFFF;
        for (int32_t y = 0; y < back.Height(); ++y)
            for (int32_t x = 0; x < back.Width(); ++x) Check((back.Pixel(x, y) & mask) == (surface.Pixel(x, y) & mask));
    }
    return 0;
}
