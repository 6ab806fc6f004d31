#include "AppTitle.h"

#include <windows.h>

#include "ModuleFileName.h"
#include "WideNames.h"

std::string ApplicationTitle(const std::string& moduleFileName) {
    const size_t folderEnd = moduleFileName.find_last_of("\\:");
    std::string name = moduleFileName.substr(folderEnd == std::string::npos ? 0 : folderEnd + 1);
    std::wstring title = Wide(name.substr(0, name.find('.')));
    // Lower case by the system's rules for every script, so that letters
    // beyond A-Z fold as the shell shows them.
    if (title.size() > 1) CharLowerBuffW(title.data() + 1, static_cast<DWORD>(title.size() - 1));
    return Narrow(title);
}

std::string ModuleApplicationTitle() {
    return ApplicationTitle(ModuleFileName());
}
