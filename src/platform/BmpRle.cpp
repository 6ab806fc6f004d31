#include "BmpRle.h"

#include <algorithm>

#include "Picture.h"

namespace {

// The escapes that a run of count 0 introduces; larger values start an
// absolute run of that many pixels.
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfBitmap = 1;
constexpr uint8_t kDelta = 2;

// Writes what `palette` gives for each index: colours on a TBitmap, the
// indices themselves on a TIndexedPicture.
template <typename Picture, typename Pixel>
class RleDecoder {
public:
    RleDecoder(std::span<const uint8_t> data, RleKind kind, const std::array<Pixel, 256>& palette, Picture& picture)
        : FData(data),
          FFourBit(kind == RleKind::Rle4),
          FPalette(palette),
          FPicture(picture),
          FWidth(static_cast<uint32_t>(picture.Width())),
          FHeight(static_cast<uint32_t>(picture.Height())) {}

    void Run() {
        // Every command takes two bytes or more; once the position has left
        // the top of the picture nothing more can be drawn.
        while (FPos + 2 <= FData.size() && FY < FHeight) {
            const uint8_t count = FData[FPos];
            const uint8_t code = FData[FPos + 1];
            FPos += 2;
            if (count != 0) {
                EncodedRun(count, code);
            } else if (code == kEndOfLine) {
                FX = 0;
                ++FY;
            } else if (code == kEndOfBitmap) {
                return;
            } else if (code == kDelta) {
                if (!Delta()) return;
            } else if (!AbsoluteRun(code)) {
                return;
            }
        }
    }

private:
    Pixel* CurrentRow() { return FPicture.Row(static_cast<int32_t>(FHeight - 1 - FY)); }

    // Pixels from x onward that still fit the row. x never passes the width:
    // every place beyond the row's end is the same clipped nowhere.
    uint32_t Room(uint32_t wanted) const { return std::min(wanted, FWidth - FX); }

    void EncodedRun(uint8_t count, uint8_t value) {
        const Pixel first = FFourBit ? FPalette[value >> 4] : FPalette[value];
        const Pixel second = FFourBit ? FPalette[value & 0x0F] : first;
        const uint32_t n = Room(count);
        Pixel* row = CurrentRow() + FX;
        for (uint32_t i = 0; i < n; ++i) row[i] = (i & 1) ? second : first;
        FX += n;
    }

    bool Delta() {
        if (FPos + 2 > FData.size()) return false;
        FX += Room(FData[FPos]);
        FY += FData[FPos + 1];
        FPos += 2;
        return true;
    }

    // Absolute run: `count` pixels stored as bytes (RLE8) or nibbles (RLE4),
    // padded to a 16-bit boundary. Returns false when the data ends inside.
    bool AbsoluteRun(uint8_t count) {
        const size_t bytes = FFourBit ? (size_t{count} + 1) / 2 : count;
        const size_t padded = bytes + (bytes & 1);
        const size_t present = std::min(bytes, FData.size() - FPos);
        const uint32_t pixelsPresent = static_cast<uint32_t>(FFourBit ? std::min<size_t>(count, present * 2) : present);
        const uint32_t n = Room(pixelsPresent);
        const uint8_t* src = FData.data() + FPos;
        Pixel* row = CurrentRow() + FX;
        if (FFourBit) {
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t pair = src[i / 2];
                row[i] = FPalette[(i & 1) ? (pair & 0x0F) : (pair >> 4)];
            }
        } else {
            for (uint32_t i = 0; i < n; ++i) row[i] = FPalette[src[i]];
        }
        FX += Room(count);
        if (padded > FData.size() - FPos) return false;
        FPos += padded;
        return true;
    }

    std::span<const uint8_t> FData;
    bool FFourBit;
    const std::array<Pixel, 256>& FPalette;
    Picture& FPicture;
    uint32_t FWidth;
    uint32_t FHeight;
    size_t FPos = 0;
    uint32_t FX = 0;  // column, 0 ... width
    uint32_t FY = 0;  // coded row, counted from the bottom
};

template <typename Picture, typename Pixel>
void Decode(std::span<const uint8_t> data, RleKind kind, const std::array<Pixel, 256>& palette, Picture& picture) {
    if (picture.Width() == 0 || picture.Height() == 0) return;
    // Rows are contiguous: clear the whole picture (black, index 0) in one go.
    std::fill_n(picture.Bits(), size_t(picture.Width()) * size_t(picture.Height()), Pixel{0});
    RleDecoder<Picture, Pixel>(data, kind, palette, picture).Run();
}

constexpr std::array<uint8_t, 256> kSameIndex = [] {
    std::array<uint8_t, 256> indices{};
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i);
    return indices;
}();

}  // namespace

void DecodeRle(std::span<const uint8_t> data, RleKind kind, const std::array<uint32_t, 256>& palette,
               TBitmap& picture) {
    Decode(data, kind, palette, picture);
}

void DecodeRle(std::span<const uint8_t> data, RleKind kind, TIndexedPicture& picture) {
    Decode(data, kind, kSameIndex, picture);
}
