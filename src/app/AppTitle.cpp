#include "AppTitle.h"

#include <windows.h>

std::string ApplicationTitle(const std::string& moduleFileName) {
    const size_t folderEnd = moduleFileName.find_last_of("\\:");
    std::string title = moduleFileName.substr(folderEnd == std::string::npos ? 0 : folderEnd + 1);
    title = title.substr(0, title.find('.'));
    // Lower case by the system's ANSI code page, so that letters beyond A-Z
    // fold as the shell shows them.
    if (title.size() > 1) CharLowerBuffA(title.data() + 1, static_cast<DWORD>(title.size() - 1));
    return title;
}

std::string ModuleApplicationTitle() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return ApplicationTitle(path);
        }
        path.resize(path.size() * 2);
    }
}
