// Test seams of the file layer: a crash at any step, a disk recorder for
// the power-cut test, and a disk that takes fewer bytes than asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// Test seam: the process ends (_exit with kCrashExitCode) right before its
// k-th write, rename, link, delete or folder creation of a store step or of
// a TNewFile, counted from this call. 0 turns it off.
constexpr int kCrashExitCode = 86;
void SetCrashPointForTesting(uint64_t k);

// Test seam: when set (and no crash point is), called right before each
// such step with its number, counted from this call, and the path it is
// about to change: a test may change the folder there, as a user or
// another program could at that moment. Called from one thread at a time.
using StepHook = std::function<void(uint64_t step, const std::string& path)>;
void SetStepHookForTesting(StepHook hook);

// Test seam for the power-cut test: when set, each change that the file
// layer made to the disk is told to the recorder right after the system
// call that made it. Only changes that took place are told. It is called
// under a lock, so from one thread at a time.
enum class DiskChange {
    CreateFile,    // path
    Write,         // path, offset, bytes
    FlushFile,     // path: its data is on the disk
    Rename,        // path to `to`, over what `to` named
    Link,          // `to` becomes a second name of path
    RemoveFile,    // path
    MakeFolder,    // path
    RemoveFolder,  // path
    FlushFolder,   // path: the names in it are on the disk
    FlushAll,      // path: every write and every name on its file system is on the disk
};
struct DiskEvent {
    DiskChange change = DiskChange::CreateFile;
    std::string path{};
    std::string to{};
    uint64_t offset = 0;
    std::span<const uint8_t> bytes{};
    // A Rename that returned only once on the disk (a write-through move on
    // Windows), or a FlushFile of a file created written through (Windows):
    // every name change before it counts as flushed.
    bool durable = false;
};
using DiskRecorder = std::function<void(const DiskEvent&)>;
void SetDiskRecorderForTesting(DiskRecorder recorder);

// Test seam: when set, called with the number of bytes about to be written
// to a temporary or new file (once per write); it returns how many of them the
// "disk" accepts. It may be called from several threads at once.
using WriteLimitHook = std::function<size_t(size_t requested)>;
void SetWriteLimitHookForTesting(WriteLimitHook hook);
