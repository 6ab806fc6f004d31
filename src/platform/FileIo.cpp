// The parts of the file layer that are the same on every system.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "Exceptions.h"
#include "FileIo.h"
#include "FileIoShared.h"

namespace {

WriteLimitHook gWriteLimitHook;
std::atomic<uint64_t> gCrashPoint{0};
std::atomic<uint64_t> gSteps{0};

}  // namespace

void ThrowOpenError(const std::string& path, int code) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(code));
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

void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    ReadFileStart(path, SIZE_MAX, bytes);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

void ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes) {
    TFileReplacement replacement(path);
    replacement.Write(bytes);
    replacement.Commit();
}
