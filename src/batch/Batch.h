// The frame batch: one run of "Start resizing" over one folder.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "ContentHash.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "FolderSteps.h"
#include "Image.h"
#include "StoreRecord.h"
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

struct CanvasSize {
    int32_t width;
    int32_t height;
    auto operator<=>(const CanvasSize&) const = default;
};

// How a run, dry run or undo went: what the window turns into its boxes and
// the command into its line and exit code.
enum class RunEnd {
    Finished,       // done; see RunOutcome::warning for what was left to tidy
    NoListFile,     // the folder has no liste.txt: nothing was done
    NothingToUndo,  // an undo found no completed run to put back
    Refused,        // the store's names, a file, or an undo would lose content; nothing was changed
    FolderHeld,     // another run or undo works in the folder
    Failed,         // any other failure; the folder is as it was
    NotRolledBack,  // a failure, and the folder is not back as it was yet: the next run or undo finishes that
};

// What a run or undo found that an interrupted one left in the folder.
enum class Interrupted {
    None,
    RolledBack,  // one that had not finished: rolled back first
    Finished,    // one that had finished: only its store was tidied
};

struct RunOutcome {
    RunEnd end = RunEnd::Finished;
    // "Finished", the warning, "Nothing to undo", or the failure's message
    // as the error box takes it.
    std::string message;
    // What ended a run that did not finish: the window shows it in the
    // application's error box, as it would any failure.
    std::exception_ptr failure;
    // What an interrupted run had left in the folder, dealt with first.
    Interrupted interrupted = Interrupted::None;
    // The interrupted run had finished with the same increases and depth,
    // so this run was that one, done already: nothing more was done.
    bool sameRunFinished = false;
    // A run or undo that finished but could not tidy its store: what is
    // left, and that the next run or undo tidies it.
    std::string warning;
    // The frames a run found in the folder, or the files an undo put back.
    size_t frames = 0;
    // The frame whose check or step failed, if one did; and its size, when
    // its header was read.
    std::string failedFrame;
    std::optional<CanvasSize> failedFrameSize;
};

// How a run works, besides its folder and increases.
struct BatchHost {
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
    // False for a host that shows no frame (the command line): its frames
    // then go from file to file in pieces, and Image1 gets only the size of
    // the last frame.
    bool showsPicture = true;
    // The command, where one command works in many folders: its id goes
    // into every record it writes, so that undo can tell its folders.
    std::string commandId{};
    // Where one command enlarges many folders, all of them (as
    // ResolvedFolderPath gives them): a frame that is a link to a file that
    // another of them holds (the innermost that holds it) is refused, so
    // that no file is enlarged twice in one command.
    std::shared_ptr<const std::set<std::string>> commandFolders{};
};

// What a command does in a folder.
enum class FolderWork { Run, DryRun, Undo };

// Scratch buffers one run reuses for every frame, so that a run over many
// frames allocates only when a frame is larger than all before it. The
// written file goes out in pieces and is never held whole. A frame kept at
// 1, 4 or 8 bits is decoded into `indexed` and drawn on `indexedSurface`.
struct FrameBuffers {
    TBitmap surface;  // the frame drawn, where no Image1 shows it
    std::vector<uint8_t> fileBytes;
    std::vector<uint8_t> piece;
    TIndexedPicture indexed;
    TIndexedPicture indexedSurface;
    TPieceBuffers pieces;  // frames streamed from file to file
};

// The window's members that a run works on.
struct RunMembers {
    std::string& FFolder;
    TStringList& FFrameFiles;
    TStringList& FListLines;
    TImage& Image1;
};

// One run of "Start resizing" over the folder `typedFolder`: the plan (lock,
// recovery of an interrupted run, list file, every frame checked), every
// frame enlarged and staged, the list file adjusted, then one commit.
RunOutcome RunFolder(const std::string& typedFolder, int32_t dx, int32_t dy, const RunMembers& members,
                     const BatchHost& host);

// RunFolder for the window: "Finished" and the warning of a folder without
// a list file go to `dialogs`; a failure is thrown on to the error box.
void RunBatch(const std::string& typedFolder, int32_t dx, int32_t dy, std::string& FFolder, TStringList& FFrameFiles,
              TStringList& FListLines, TImage& Image1, IMessageDialogs& dialogs, const BatchHost& host = {});

// Puts back what the last completed run in the folder replaced, through
// the same plan, staging and commit as a run: all or nothing.
RunOutcome UndoFolder(const std::string& typedFolder);

// The boxes of an outcome: "Finished" (then, for a run that could not tidy
// its store, a warning), the warning of a folder without a list file,
// "Nothing to undo"; a failure is thrown again, for the application's
// error box.
void ShowOutcome(const RunOutcome& outcome, IMessageDialogs& dialogs);

// A frame's new file, as the frame step hands it on: `encode` writes it in
// pieces through the writer it is given.
using PieceWriter = std::function<void(std::span<const uint8_t>)>;
using FileEncoder = std::function<void(const PieceWriter&)>;

// A frame's file: by its path, or (a run's frames) at `relative` below the
// folder the plan opened, so that every read is of the file it checked.
struct FrameFile {
    FrameFile(std::string path) : relative(path), shown(std::move(path)) {}  // NOLINT: a path is a frame file
    FrameFile(const TFolder& in, std::string below, std::string path)
        : folder(&in), relative(std::move(below)), shown(std::move(path)) {}
    const TFolder* folder = nullptr;
    std::string relative;
    std::string shown;  // the path the user knows, for messages
};

// Where the frame step's files go: the run stages them in its transaction,
// the dry run counts them and keeps nothing.
class TFrameSink {
public:
    virtual ~TFrameSink() = default;
    // Takes the new file of frame `index` (the file `file`); `old` hashes
    // the content it replaces and is whole once `encode` has returned.
    // Thread-safe.
    virtual StoreEntry Take(size_t index, const FrameFile& file, const TContentHash& old,
                            const FileEncoder& encode) = 0;
    // The taken frames, in list order.
    virtual void Add(size_t index, StoreEntry entry) = 0;
};

// One frame: read, decode, draw enlarged by dx, dy, encode at the run's
// depth, hand the file to `sink` as frame `index`. With `Image1` (a host
// that shows frames) the frame is drawn whole on its picture and Image1
// gets the new size; without, `sized` gets that size as soon as the header
// is read, and an uncompressed frame written at 16, 24 or 32 bits goes from
// its file to the sink a piece at a time, neither whole in memory.
StoreEntry EnlargeFrame(const FrameFile& file, int32_t dx, int32_t dy, TBitmap& picture, TImage* Image1,
                        int bitsPerPixel, FrameBuffers& buffers, TFrameSink& sink, size_t index,
                        const std::function<void(CanvasSize)>& sized = nullptr);

// Why a w x h frame enlarged by dx, dy makes no canvas: a side would be
// negative (unless the other is 0: then the canvas is empty, 0 x 0), or the
// canvas would exceed kMaxPixels.
enum class CanvasFault { None, Negative, TooLarge };
CanvasFault CanvasFaultOf(int32_t width, int32_t height, int32_t dx, int32_t dy);

// W = w + dx, H = h + dy. Fails with "Out of system resources" for a
// CanvasFault.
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
// dx / 2 (truncated toward zero) and hands the adjusted text to `save` (the
// run stages it; the dry run only checks that it could). `seen`, when
// given, gets each entry's value before and after.
using ListFileSaver = std::function<void(const std::string& path, const std::string& text)>;
using CenterxSeen = std::function<void(int32_t before, int32_t after)>;
void AdjustListFile(const std::string& FFolder, TStringList& FListLines, TStringList& splitList, int32_t dx,
                    const ListFileSaver& save, const CenterxSeen& seen = nullptr);

// The adjustment alone, on lines in memory: every centerx entry raised by
// dx / 2. Fails as AdjustListFile does, without touching any file.
void AdjustListLines(TStringList& FListLines, TStringList& splitList, int32_t dx, const CenterxSeen& seen = nullptr);

// What a run over a folder would do, found without writing anything.
struct DryRunReport {
    // What the run would first do with an interrupted one; the figures are
    // of the folder as it lies.
    Interrupted interrupted = Interrupted::None;
    // The interrupted run had finished with these settings: a run would
    // only tidy its store.
    bool sameRunFinished = false;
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

// Everything a run does but write: the same plan, the same frame step
// (its files counted and dropped), the list file adjusted in memory. Ends
// as the run would. `report` holds what was found up to the end.
RunOutcome DryRunFolder(const std::string& typedFolder, int32_t dx, int32_t dy, const BatchHost& host,
                        DryRunReport& report);

// A command over many folders (the command line's several folders, or a
// tree): `work` in each of them, each all or nothing with its own undo
// store, as if each were named alone. With host.workers above 1 the folders
// are prepared on that many threads (each frame step on one), else one
// after the other with the workers on each folder's frames. The commits of
// the folders prepared together take their steps together, with one flush
// of each file system between steps where the system allows it, instead of
// each folder's own flushes. `done` gets each folder's outcome in the order
// of `folders`, from the calling thread; `progress` (from any thread, one
// call at a time) the frames done in a folder as they are.
struct FolderDone {
    std::function<void(size_t index, const RunOutcome& outcome, const DryRunReport& report)> done;
    std::function<void(size_t index, size_t framesDone, size_t frames)> progress;
};
void RunFolders(const std::vector<std::string>& folders, FolderWork work, int32_t dx, int32_t dy, const BatchHost& host,
                const FolderDone& report);

// The folders at or below `top`, in sorted path order (each folder, then
// its sub-folders by name), found once by their identity (`seen`, shared
// by the command's walks). Links and junctions are not followed: one inside
// `top` leads to a folder found anyway, one out of it is not the command's.
// The store's folders are never entered. Each holds a list file, what an interrupted
// run left, or an undo store (`stores`: folders with an undo store or a
// pending folder only, for undo).
struct TreeFolders {
    std::vector<std::string> folders;
    // Folders that could not be listed, and why.
    std::vector<std::pair<std::string, std::string>> unreadable;
};
TreeFolders FindAnimationFolders(const std::string& top, bool stores, std::set<std::pair<uint64_t, uint64_t>>& seen);

// The id of the command that made the last completed run in the folder
// (the one undo would put back), if that command left one; looks only.
std::optional<std::string> LastCommandIn(const std::string& typedFolder);
