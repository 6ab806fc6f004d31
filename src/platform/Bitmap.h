// TBitmap: a picture of w x h pixels held as 32-bit words 0x00RRGGBB. Row 0
// is the top row on screen, but in memory the rows lie bottom-up and each
// pixel is the bytes B, G, R, 0: the pixels are exactly the body of a 32-bit
// bottom-up BMP file, which is therefore written straight from them.
//
// The BMP reader works on bytes, never on files, so that it can be tested
// and fuzzed from bytes built in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Largest picture we make: more pixels than this, as w*h or W*H, are refused
// with "Out of system resources" before anything is allocated.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// What the header of a BMP file says, once it has passed the reading rules.
struct BmpHeaderInfo {
    int32_t width = 0;   // 0 or more
    int32_t height = 0;  // 0 or more (top-down files report |height|)
    bool topDown = false;
    int bitsPerPixel = 0;      // 1, 4, 8, 16, 24 or 32
    uint32_t compression = 0;  // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS
    bool emptyFile = false;    // a 0-byte file: a 0 x 0 picture
};

// Checks a frame's header against the reading rules without decoding the
// pixels: "Bitmap image is not valid", "Stream read error",
// "Out of system resources", as reading the whole file would fail.
BmpHeaderInfo ReadBmpHeader(std::span<const uint8_t> file);

// Gives the first `count` bytes of a file (all of them when it is shorter).
using ReadFileStartFn = std::function<std::span<const uint8_t>(size_t count)>;

// The same check on a file of `fileSize` bytes without reading its pixels:
// only as much of its start as the headers, masks and colour table take is
// asked of `readStart`, and it fails exactly where the check of the whole
// file would.
BmpHeaderInfo ReadBmpHeader(uint64_t fileSize, const ReadFileStartFn& readStart);

class TBitmap {
public:
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // Makes a picture of exactly w x h pixels (contents unspecified).
    // Fails with "Out of system resources" for negative sizes or more than
    // kMaxPixels; keeps its buffer when shrinking, so reuse allocates nothing.
    void SetSize(int32_t width, int32_t height);

    uint32_t* Row(int32_t y) { return FPixels.data() + RowOffset(y); }
    const uint32_t* Row(int32_t y) const { return FPixels.data() + RowOffset(y); }
    // All pixels, the bottom row first.
    uint32_t* Bits() { return FPixels.data(); }
    const uint32_t* Bits() const { return FPixels.data(); }
    uint32_t Pixel(int32_t x, int32_t y) const { return Row(y)[x]; }

    // Decodes a whole BMP file (every reading rule); replaces everything the
    // picture held. A 0-byte file gives a 0 x 0 picture.
    void LoadFromBytes(std::span<const uint8_t> file);
    // Reads the file ("Cannot open file ...") and decodes it.
    void LoadFromFile(const std::string& path);

private:
    size_t RowOffset(int32_t y) const { return static_cast<size_t>(FHeight - 1 - y) * static_cast<size_t>(FWidth); }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<uint32_t> FPixels;
};

// A 1, 4 or 8-bit picture as the file holds it: one colour index per pixel
// (a byte each, rows top-down in memory) and the colour table they index.
// A frame written at its own depth keeps both exactly.
class TIndexedPicture {
public:
    // 1, 4 or 8: the depth the picture is written at.
    int BitsPerPixel = 8;
    // The entries as stored in the file's RGBQUADs: 0xRRGGBB and the fourth
    // byte above them. At most 256; indices beyond the table stay as they are.
    std::vector<uint32_t> ColourTable;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // As TBitmap::SetSize: the same limits, the buffer kept when shrinking.
    void SetSize(int32_t width, int32_t height);

    uint8_t* Row(int32_t y) { return FIndices.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
    const uint8_t* Row(int32_t y) const {
        return FIndices.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
    }
    uint8_t* Bits() { return FIndices.data(); }
    uint8_t Pixel(int32_t x, int32_t y) const { return Row(y)[x]; }

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<uint8_t> FIndices;
};

// A BMP file that passed every reading rule, ready to decode. Uncompressed
// pixels decode straight onto a larger canvas, so that enlarging a frame
// needs no picture of its own. Refers to the file's bytes, which must stay.
class TBmpFrame {
public:
    // Fails as TBitmap::LoadFromBytes does, before anything is decoded.
    explicit TBmpFrame(std::span<const uint8_t> file);
    ~TBmpFrame();
    TBmpFrame(const TBmpFrame&) = delete;
    TBmpFrame& operator=(const TBmpFrame&) = delete;

    int32_t Width() const;
    int32_t Height() const;

    // 1, 4, 8, 16, 24 or 32; 0 for an empty file.
    int BitsPerPixel() const;

    // The whole picture into `picture`, whatever the compression.
    void DecodeInto(TBitmap& picture) const;
    // 1, 4 and 8-bit frames, run-length encoded or not: the whole picture as
    // the file's indices, its colour table entry for entry (as many as it
    // declares, up to 256) and its depth. Pixels the file does not set (past
    // the end of its data, or skipped by run-length data) are index 0.
    void DecodeIndicesInto(TIndexedPicture& picture) const;

    // Run-length encoded pixels decode only whole, through DecodeInto.
    bool RunLengthEncoded() const;
    // Uncompressed frames only: the top-left pixel (black for an empty
    // picture), and the pixels decoded onto `canvas` with the picture's
    // (0, 0) at (left, top). Parts outside the canvas are dropped; canvas
    // pixels the picture does not cover keep their value.
    uint32_t TopLeft() const;
    void DecodeOnto(TBitmap& canvas, int64_t left, int64_t top) const;

    struct Parsed;

private:
    std::unique_ptr<Parsed> FParsed;
};

// Fills `into` with the file's bytes from `offset`; returns fewer only
// where the file ends.
using ReadFileAtFn = std::function<size_t(uint64_t offset, std::span<uint8_t> into)>;

// Buffers of frames read and written in pieces, kept from one frame to the
// next, so that each is allocated (and zeroed) once.
struct TPieceBuffers {
    std::vector<uint8_t> read;   // a piece of the frame's file
    std::vector<uint32_t> row;   // one row of the canvas
    std::vector<uint32_t> cut;   // a row of a picture cut off on the left
    std::vector<uint8_t> piece;  // a piece of the new file
};

// Bytes of the frame's file that TBmpFrameReader reads at once (or one
// row, when a row alone is larger).
inline constexpr size_t kReadPieceBytes = 1024 * 1024;

// A frame enlarged straight from its file into a new file, with neither
// whole in memory: the headers are read first, then the stored rows a piece
// at a time, as the new file's rows need them.
class TBmpFrameReader {
public:
    // Reads the headers of a file of `fileSize` bytes through `readAt`;
    // fails as TBmpFrame does on the whole file. `buffers` must stay.
    TBmpFrameReader(uint64_t fileSize, ReadFileAtFn readAt, TPieceBuffers& buffers);
    ~TBmpFrameReader();
    TBmpFrameReader(const TBmpFrameReader&) = delete;
    TBmpFrameReader& operator=(const TBmpFrameReader&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    int BitsPerPixel() const;  // 0 for an empty file
    bool RunLengthEncoded() const;

    // Uncompressed frames only, as TBmpFrame's: the top-left pixel, and the
    // file EncodeBmpInPieces writes at 16, 24 or 32 bits of a canvas of
    // width x height in `fill` onto which DecodeOnto decoded the picture at
    // (left, top). The file goes to `write` in pieces.
    uint32_t TopLeft();
    void EncodeOnCanvas(int32_t width, int32_t height, int64_t left, int64_t top, uint32_t fill, int bitsPerPixel,
                        const std::function<void(std::span<const uint8_t>)>& write);

private:
    struct State;
    std::unique_ptr<State> FState;
};

// Writes the picture as an uncompressed bottom-up BMP: 54-byte header,
// BI_RGB, no colour table, rows padded to 4 bytes with 0, at 32, 24 or 16
// (5-5-5) bits per pixel. Replaces what `out` held; reuses its capacity.
// Fails with "Out of system resources" when the file would not fit the
// 32-bit size fields.
void EncodeBmp(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& out);

// Bytes of the file handed over at once by EncodeBmpInPieces (or one row,
// when a row alone is larger): a frame is written without holding it whole.
inline constexpr size_t kEncodePieceBytes = 256 * 1024;

// The same file as EncodeBmp, handed to `write` a piece at a time, in order:
// the header and the first rows, then whole rows. `piece` holds one piece
// and is reused.
void EncodeBmpInPieces(const TBitmap& picture, int bitsPerPixel, std::vector<uint8_t>& piece,
                       const std::function<void(std::span<const uint8_t>)>& write);

// The indexed picture as an uncompressed bottom-up BMP at its depth: a
// 54-byte header with its table's length as colours used, the table as
// RGBQUADs, then rows packed high bits first and padded to 4 bytes with 0.
// Handed to `write` in pieces as EncodeBmpInPieces does. Fails with "Out of
// system resources" when the file would not fit the 32-bit size fields.
void EncodeIndexedBmpInPieces(const TIndexedPicture& picture, std::vector<uint8_t>& piece,
                              const std::function<void(std::span<const uint8_t>)>& write);
