#include "AnsiText.h"
#include "CommonTools.h"
#include "FolderSteps.h"

void FindFiles(const std::string& folder, TStringList& list, const std::string& ext) {
    list.Clear();
    const std::string suffix = FrameSuffix(ext);
    const std::string prefix = AddBackslash(folder);
    // Every entry, hidden, system and sub-folders included; on Windows the
    // extension is tested on the long name, never the 8.3 alias.
    const auto entries = ListFolder(prefix);
    if (!entries) return;
    for (const FolderEntry& entry : *entries)
        if (SameText(ExtractFileExt(entry.name), suffix)) list.Add(prefix + entry.name);
}
