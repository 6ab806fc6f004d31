#include <dirent.h>

#include "AnsiText.h"
#include "CommonTools.h"

void FindFiles(const std::string& folder, TStringList& list, const std::string& ext) {
    list.Clear();
    const std::string suffix = FrameSuffix(ext);
    const std::string prefix = AddBackslash(folder);
    DIR* dir = ::opendir(prefix.c_str());
    if (!dir) return;
    // readdir reports every entry, hidden ones and sub-folders included.
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (SameText(ExtractFileExt(name), suffix)) list.Add(prefix + name);
    }
    ::closedir(dir);
}
