// The steps of EnlargeFrame, shared by the run on the calling thread and the
// run on worker threads. Internal to the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Batch.h"
#include "FileIo.h"
#include "UndoStore.h"

// Image1's new size: w + dx and h + dy, in 32 bits, stored unchanged even
// when they wrap or come out negative.
CanvasSize ControlSize(const TBmpFrame& frame, int32_t dx, int32_t dy);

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
void EncodeFrame(const TBitmap& surface, int depth, FrameBuffers& buffers,
                 const std::function<void(std::span<const uint8_t>)>& write);

// Writes that file as the frame file's new content to a staged file of the
// transaction, not yet in its place; returns the entry for it. The frame's
// file is still whole in buffers.fileBytes: the entry's old content.
StoreEntry WriteFrame(const std::string& path, const std::string& id, const TBitmap& surface, int depth,
                      FrameBuffers& buffers, TTransaction& transaction);

// Image1's new size, from the frame's header.
CanvasSize ControlSize(int32_t width, int32_t height, int32_t dx, int32_t dy);

// Stages the frame enlarged, the same file as EnlargeFrame writes, for a
// host that shows no picture. An uncompressed frame written at 16, 24 or 32
// bits goes from its file to the staged file a piece at a time, neither
// whole in memory; a run-length encoded one, or one written at 1, 4 or 8
// bits, is drawn whole on `surface` first. `sized` gets Image1's new size
// as soon as the headers are read.
StoreEntry StageEnlargedFrame(const std::string& path, const std::string& id, int32_t dx, int32_t dy, int bitsPerPixel,
                              TBitmap& picture, TBitmap& surface, FrameBuffers& buffers, TTransaction& transaction,
                              const std::function<void(CanvasSize)>& sized);

// The transaction's id of the frame at index i of the run's list.
std::string FrameId(size_t index);

// The warning of a folder without a list file.
extern const char* const kNoListFileText;

// Before anything is written, every frame must be readable, pass the header
// rules, give a valid enlarged size and be writable. A folder is thereby
// never left half done with a list file that no longer matches its frames.
// Returns each frame's size as its header gives it.
std::vector<CanvasSize> CheckFrames(const TStringList& frames, int32_t dx, int32_t dy, std::vector<uint8_t>& bytes);

// One frame of the run, in list order. A later name of a file that an
// earlier frame already enlarges (a link to it) is counted but not enlarged.
struct FrameJob {
    std::string path;
    bool enlarge;
};

// Frames that are links to one file enlarge that file once.
std::vector<FrameJob> FrameJobs(const TStringList& frames);

// The frames of a run on host.workers threads: the same frames staged, in
// the same order of entries, with the same progress and the same first
// failure as one after the other. Image1 ends as the run on the calling
// thread leaves it.
void EnlargeFramesOnWorkers(const std::vector<FrameJob>& frames, int32_t dx, int32_t dy, TImage& Image1,
                            BatchHost& host, TTransaction& transaction);
