// CommonTools: the small path and text routines the other parts call, and
// on Windows the folder picker. The session log is in SessionLog.h.
#pragma once

#include <string>

#include "Exceptions.h"
#include "StringList.h"

// Appends the system's separator (kPathDelim: "\" on Windows, "/" elsewhere):
// "" gives the separator alone; a text ending in it stays.
std::string AddBackslash(const std::string& folder);

// Refills `list` with AddBackslash(folder) + name for every entry of that one
// folder (hidden, system and sub-folders included) whose extension equals
// "." + ext (ext trimmed of bytes 0-32, ASCII case folded), in the order the
// file system reports them. A folder that cannot be listed gives an empty
// list, quietly.
void FindFiles(const std::string& folder, TStringList& list, const std::string& ext);

// The extension of a name: from its last "." when that comes after the last
// separator (and on Windows the last ":"), else empty.
std::string ExtractFileExt(const std::string& name);

// "." + ext with bytes 0-32 trimmed from both ends of ext: the suffix that
// FindFiles compares names with.
std::string FrameSuffix(const std::string& ext);

// Replaces the first occurrence of pattern, again and again from the start,
// until none is left. An empty pattern changes nothing.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

// Tabs and braces become spaces; runs of spaces shrink to one. No trimming.
std::string CleanText(const std::string& text);

// Empties `list`, then adds the fields of text (cleaned first when asked)
// cut at every delimiter; the remainder is always the last item.
void SplitText(const std::string& text, char delimiter, TStringList& list, bool clean);

#ifdef _WIN32
// The shell's classic folder browser rooted at a special folder, opened at
// `start` when that is an existing folder. True when the user confirmed a
// folder with a file-system path, which goes to `path`.
bool BrowseForFolder(int root, const std::string& title, std::string& path, const std::string& start);
#endif
