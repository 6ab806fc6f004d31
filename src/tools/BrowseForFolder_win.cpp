#include <windows.h>

#include <shlobj.h>

#include <array>

#include "CommonTools.h"
#include "FolderSteps.h"
#include "ScopedWin.h"
#include "WideNames.h"

namespace {

// The longest path the system takes, in UTF-16 units with its NUL.
constexpr DWORD kLongestPath = 32768;

// Opens the tree at the start folder, once it is there to be told; the
// folder goes as the shell's item list for it.
int CALLBACK SelectStart(HWND dialog, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE, start);
    return 0;
}

}  // namespace

bool BrowseForFolder(int root, const std::string& title, std::string& path, const std::string& start) {
    ScopedPidl rootList;
    if (FAILED(SHGetSpecialFolderLocation(GetActiveWindow(), root, rootList.Receive()))) return false;

    // The shell writes the chosen item's display name here.
    std::array<wchar_t, MAX_PATH> displayName{};
    const std::wstring wideTitle = Wide(title);
    BROWSEINFOW info{};
    info.hwndOwner = GetActiveWindow();
    info.pidlRoot = rootList.Get();
    info.pszDisplayName = displayName.data();
    info.lpszTitle = wideTitle.c_str();
    // Only folders of the file system can be confirmed; no edit box, no
    // new-style dialog.
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // The field may hold anything typed; only an existing folder is opened
    // at. The tree finds it without a trailing backslash, a drive's root with.
    std::string folder = start;
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    ScopedPidl startList;
    if (FolderExists(folder) &&
        SUCCEEDED(SHParseDisplayName(Wide(folder).c_str(), nullptr, startList.Receive(), 0, nullptr))) {
        info.lpfn = SelectStart;
        info.lParam = reinterpret_cast<LPARAM>(startList.Get());
    }

    ScopedPidl chosen(SHBrowseForFolderW(&info));
    if (!chosen) return false;
    // A path past MAX_PATH comes whole, where the shell has one.
    std::wstring chosenPath(kLongestPath, L'\0');
    if (!SHGetPathFromIDListEx(chosen.Get(), chosenPath.data(), kLongestPath, GPFIDL_DEFAULT)) return false;
    path = Narrow(chosenPath.c_str());
    return true;
}
