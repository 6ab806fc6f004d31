// Folder names suggested in a path field as the user types.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// What the field suggests for one entry of the folder the user typed:
// `typed` is the field's text up to and with its last separator, as typed.
// Folders only, and not hidden or system ones, as Explorer shows them.
std::optional<std::wstring> FolderSuggestion(const std::wstring& typed, const WIN32_FIND_DATAW& entry);

// From now on `edit` drops down the sub-folders of the folder typed so far
// and never fills in by itself, like the shell's own path fields; the edit
// owns the completion from here. Needs OLE on the edit's thread; false
// when the system has no completion, and the field stays plain.
bool CompleteFolderNames(HWND edit);
