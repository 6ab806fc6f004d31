#include <windows.h>

#include "AnsiText.h"
#include "CommonTools.h"
#include "ScopedWin.h"

void FindFiles(const std::string& folder, TStringList& list, const std::string& ext) {
    list.Clear();
    const std::string suffix = FrameSuffix(ext);
    const std::string prefix = AddBackslash(folder);
    WIN32_FIND_DATAA entry{};
    // "*.*" lists every entry, hidden, system and sub-folders included; the
    // extension is tested on the long name, never the 8.3 alias.
    const ScopedFind find(FindFirstFileA((prefix + "*.*").c_str(), &entry));
    if (!find.Valid()) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (SameText(ExtractFileExt(name), suffix)) list.Add(prefix + name);
    } while (FindNextFileA(find.Get(), &entry));
}
