#include <windows.h>

#include <shlobj.h>

#include <array>

#include "CommonTools.h"
#include "ScopedWin.h"

bool BrowseForFolder(int root, const std::string& title, std::string& path) {
    ScopedPidl rootList;
    if (FAILED(SHGetSpecialFolderLocation(GetActiveWindow(), root, rootList.Receive()))) return false;

    // The shell writes the display name here, and then the path over it.
    std::array<char, MAX_PATH> buffer{};
    BROWSEINFOA info{};
    info.hwndOwner = GetActiveWindow();
    info.pidlRoot = rootList.Get();
    info.pszDisplayName = buffer.data();
    info.lpszTitle = title.c_str();
    // Only folders of the file system can be confirmed; no edit box, no
    // new-style dialog, no callback.
    info.ulFlags = BIF_RETURNONLYFSDIRS;

    ScopedPidl chosen(SHBrowseForFolderA(&info));
    if (!chosen || !SHGetPathFromIDListA(chosen.Get(), buffer.data())) return false;
    path.assign(buffer.data());
    return true;
}
