// The frame batch: one run of "Start resizing" over one folder.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Image.h"
#include "StringList.h"

// A centerx sum that does not fit the list file's 32-bit values.
class EListValueRange : public Exception {
public:
    using Exception::Exception;
};

// The depth that writes every frame at its own bits per pixel (the
// command's --depth keep), as BatchHost::bitsPerPixel and in the run's
// record: 1, 4 and 8-bit frames keep their colour table and indices (the
// new area takes the top-left pixel's index), 16-bit ones are written at
// 5-5-5 whatever their masks, 24 and 32-bit ones as they are. An empty
// file has no depth of its own and is written at 32.
inline constexpr int kKeepFrameDepth = 0;

// What the run needs from its host besides the window's members.
struct BatchHost {
    IMessageDialogs& dialogs;
    // Bits per pixel of the written frames: 16, 24, 32 or kKeepFrameDepth.
    int bitsPerPixel = 32;
    // Called after each frame was written: frames done, frames in all.
    // With more than one worker it is called on the workers' threads, one
    // call at a time, in frame order.
    std::function<void(size_t done, size_t total)> progress;
    // Frames worked on at once. 1, the window's run: everything on the
    // calling thread, and Image1 shows each frame. More (the command line
    // only, which shows nothing): reading, drawing and staging of different
    // frames overlap on worker threads, while the frames still join the run
    // in order, so files, messages and the first failure are those of the
    // run on one thread. Image1 then gets only the size of the last frame.
    int workers = 1;
    // Whether the replaced files stay in the folder's undo store. Without
    // it the run is still all or nothing; its old content goes at the end.
    bool keepUndo = true;
    // Told when the run first rolled back an interrupted run in the folder.
    std::function<void(const std::string& what)> notice = nullptr;
    // False for a host that shows no frame (the command line): its frames,
    // on however many workers, then go from file to file in pieces, and
    // Image1 gets only the size of the last frame.
    bool showsPicture = true;
};

// Scratch buffers one run reuses for every frame, so that a run over many
// frames allocates only when a frame is larger than all before it. The
// written file goes out in pieces and is never held whole. A frame kept at
// 1, 4 or 8 bits is decoded into `indexed` and drawn on `indexedSurface`.
struct FrameBuffers {
    std::vector<uint8_t> fileBytes;
    std::vector<uint8_t> piece;
    TIndexedPicture indexed;
    TIndexedPicture indexedSurface;
    TPieceBuffers pieces;  // frames streamed from file to file
};

class TTransaction;

void RunBatch(const std::string& typedFolder, int32_t dx, int32_t dy, std::string& FFolder, TStringList& FFrameFiles,
              TStringList& FListLines, TImage& Image1, BatchHost& host);

// Loads the frame into `picture`, draws it enlarged by dx, dy on the surface
// of Image1 and stages the surface as the frame file's new content, entry
// `id` of the run's transaction, which puts it in place when it commits.
void EnlargeFrame(const std::string& path, int32_t dx, int32_t dy, TBitmap& picture, TImage& Image1, int bitsPerPixel,
                  FrameBuffers& buffers, TTransaction& transaction, const std::string& id);

struct CanvasSize {
    int32_t width;
    int32_t height;
    auto operator<=>(const CanvasSize&) const = default;
};

// W = w + dx, H = h + dy. Fails with "Out of system resources" when a side is
// negative (unless the other is 0: then the canvas is empty, 0 x 0) or the
// canvas would exceed kMaxPixels.
CanvasSize EnlargedSize(int32_t width, int32_t height, int32_t dx, int32_t dy);

// Draws `picture` enlarged by dx, dy onto `surface` (resized to W x H): the
// new area in the colour of the picture's top-left pixel (black for an empty
// picture), the picture centred horizontally and flush with the bottom.
// Fails with "Out of system resources" when W or H is negative or too large.
void DrawEnlarged(const TBitmap& picture, int32_t dx, int32_t dy, TBitmap& surface);
// The same with indices: the new area takes the index of the top-left pixel
// (0 for an empty picture); `surface` gets the picture's depth and table.
void DrawEnlarged(const TIndexedPicture& picture, int32_t dx, int32_t dy, TIndexedPicture& surface);

// Reads FFolder + "liste.txt" into FListLines, raises every centerx value by
// dx / 2 (truncated toward zero) and writes the file back.
void AdjustListFile(const std::string& FFolder, TStringList& FListLines, TStringList& splitList, int32_t dx);
// The same, with the adjusted text handed to `save` (the batch stages it)
// instead of written over the file.
using ListFileSaver = std::function<void(const std::string& path, const std::string& text)>;
void AdjustListFile(const std::string& FFolder, TStringList& FListLines, TStringList& splitList, int32_t dx,
                    const ListFileSaver& save);

// The adjustment alone, on lines in memory: every centerx entry raised by
// dx / 2. Fails as AdjustListFile does, without touching any file. `seen`,
// when given, gets each entry's value before and after.
using CenterxSeen = std::function<void(int32_t before, int32_t after)>;
void AdjustListLines(TStringList& FListLines, TStringList& splitList, int32_t dx, const CenterxSeen& seen = nullptr);

// What a run over a folder would do, found without writing anything.
struct DryRunReport {
    // The run would first roll back an interrupted one; the figures are of
    // the folder as it lies.
    bool interruptedRun = false;
    // How far the run got: the list file found (and the frames counted),
    // every frame checked (the sizes known), the list file adjusted.
    bool listFound = false, framesChecked = false, listAdjusted = false;
    size_t frames = 0;
    // Each distinct frame size with the number of frames of that size, in
    // order of size; before and after the enlargement.
    std::vector<std::pair<CanvasSize, size_t>> sizesBefore;
    std::vector<std::pair<CanvasSize, size_t>> sizesAfter;
    // The centerx entries whose value changes, and the ranges of their
    // values before and after.
    size_t centerxEntries = 0;
    size_t centerxChanged = 0;
    int32_t fromLow = 0, fromHigh = 0, toLow = 0, toHigh = 0;
};

// Everything a run of RunBatch does but write: the same checks in the same
// order, every frame read, decoded and drawn, the list file adjusted in
// memory. Ends as the run would: "Finished" or the warning through
// host.dialogs, or the run's first failure thrown. `report` holds what was
// found up to the end.
void DryRunBatch(const std::string& typedFolder, int32_t dx, int32_t dy, BatchHost& host, DryRunReport& report);
