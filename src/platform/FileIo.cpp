// The parts of the file layer that are the same on every system.
#include <algorithm>
#include <cstdint>

#include "Exceptions.h"
#include "FileIo.h"
#include "FileIoShared.h"

namespace {

WriteLimitHook gWriteLimitHook;

}  // namespace

void ThrowOpenError(const std::string& path, int code) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(code));
}

void ThrowCreateError(const std::string& path, int code) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(code));
}

std::string TrimErrorText(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

size_t BytesTheDiskTakes(size_t requested) {
    return gWriteLimitHook ? std::min(requested, gWriteLimitHook(requested)) : requested;
}

void SetWriteLimitHookForTesting(WriteLimitHook hook) {
    gWriteLimitHook = std::move(hook);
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
