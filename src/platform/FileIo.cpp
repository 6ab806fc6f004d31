// The parts of the file layer that are the same on every system.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Exceptions.h"
#include "FileIo.h"
#include "FileIoShared.h"

namespace {

WriteLimitHook gWriteLimitHook;
std::atomic<uint64_t> gCrashPoint{0};
std::atomic<uint64_t> gSteps{0};
std::mutex gRecorderLock;
DiskRecorder gDiskRecorder;

}  // namespace

void ThrowOpenError(const std::string& path, int code) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(code));
}

void ThrowNotRegularFile(const std::string& path) {
    throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
}

void ThrowCreateError(const std::string& path, int code) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(code));
}

std::string TrimErrorText(std::string text, ErrorTextEnd end) {
    const bool dropPeriods = end == ErrorTextEnd::WithoutPeriods;
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || (dropPeriods && text.back() == '.')))
        text.pop_back();
    return text;
}

size_t BytesTheDiskTakes(size_t requested) {
    return gWriteLimitHook ? std::min(requested, gWriteLimitHook(requested)) : requested;
}

void SetWriteLimitHookForTesting(WriteLimitHook hook) {
    gWriteLimitHook = std::move(hook);
}

void SetCrashPointForTesting(uint64_t k) {
    gSteps = 0;
    gCrashPoint = k;
}

void CountStep() {
    const uint64_t k = gCrashPoint.load();
    if (k != 0 && ++gSteps == k) std::_Exit(kCrashExitCode);
}

void SetDiskRecorderForTesting(DiskRecorder recorder) {
    const std::lock_guard<std::mutex> guard(gRecorderLock);
    gDiskRecorder = std::move(recorder);
}

void RecordDiskChange(const DiskEvent& event) {
    const std::lock_guard<std::mutex> guard(gRecorderLock);
    if (gDiskRecorder) gDiskRecorder(event);
}

void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    ReadFileStart(path, SIZE_MAX, bytes);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

void TNewFile::Write(std::span<const uint8_t> bytes) {
    CountStep();
    if (!Append(*FState, bytes)) throw EWriteError();
    RecordDiskChange({.change = DiskChange::Write, .path = FPath, .offset = FHash.Size(), .bytes = bytes});
    FHash.Add(bytes);
}
