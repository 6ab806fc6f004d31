#include "CommonTools.h"
#include "PathDelim.h"

std::string AddBackslash(const std::string& folder) {
    if (!folder.empty() && folder.back() == kPathDelim) return folder;
    return folder + kPathDelim;
}

namespace {

// A dot, and what ends the folder part before a name: the separator, and on
// Windows a drive's ":" too.
#ifdef _WIN32
const char* const kExtStops = ".\\:";
#else
const char* const kExtStops = "./";
#endif

}  // namespace

std::string ExtractFileExt(const std::string& name) {
    size_t at = name.find_last_of(kExtStops);
    if (at == std::string::npos || name[at] != '.') return {};
    return name.substr(at);
}

namespace {

std::string TrimControl(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
    return text.substr(first, last - first);
}

}  // namespace

std::string FrameSuffix(const std::string& ext) {
    std::string suffix = ".";
    suffix += TrimControl(ext);
    return suffix;
}
