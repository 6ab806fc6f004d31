// The parts of the frame step (EnlargeFrame), for the batch and its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "Batch.h"

// Image1's new size: w + dx and h + dy, in 32 bits, stored unchanged even
// when they wrap or come out negative.
CanvasSize ControlSize(const TBmpFrame& frame, int32_t dx, int32_t dy);
CanvasSize ControlSize(int32_t width, int32_t height, int32_t dx, int32_t dy);

// Draws the enlarged frame on `surface` in the colours the written depth
// keeps. Uncompressed pixels go straight onto the surface; run-length
// encoded ones are decoded into `picture` first.
void DrawFrame(const TBmpFrame& frame, int32_t dx, int32_t dy, int bitsPerPixel, TBitmap& picture, TBitmap& surface);

// The bits per pixel the frame is written at: the run's, or with
// kKeepFrameDepth the frame's own (32 for an empty file).
int WrittenDepth(const TBmpFrame& frame, int bitsPerPixel);

// Draws the enlarged frame for writing at `depth`, a WrittenDepth: at 1, 4
// or 8 bits as indices on buffers.indexedSurface, which `surface` then
// shows in the table's colours; otherwise as DrawFrame does.
void DrawFrameToWrite(const TBmpFrame& frame, int32_t dx, int32_t dy, int depth, TBitmap& picture, TBitmap& surface,
                      FrameBuffers& buffers);

// The file of the frame DrawFrameToWrite drew (`surface`, or at 1, 4 or 8
// bits buffers.indexedSurface), handed to `write` in pieces.
void EncodeFrame(const TBitmap& surface, int depth, FrameBuffers& buffers, const PieceWriter& write);
