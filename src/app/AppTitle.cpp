#include "AppTitle.h"

#include <windows.h>

#include "ModuleFileName.h"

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
    return ApplicationTitle(ModuleFileName());
}
