// Reading a frame's pixels: whole from its bytes in memory (TBmpFrame), or a
// piece at a time from its file while the enlarged file is written
// (TBmpFrameReader). Both refuse exactly the files the header check refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Picture.h"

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
