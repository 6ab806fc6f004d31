#include <windows.h>

#include <shlobj.h>

#include <array>

#include "CommonTools.h"
#include "FolderSteps.h"
#include "ScopedWin.h"

namespace {

// Opens the tree at the start folder, once it is there to be told; the
// folder goes as the shell's item list for it.
int CALLBACK SelectStart(HWND dialog, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED) SendMessageA(dialog, BFFM_SETSELECTIONA, FALSE, start);
    return 0;
}

}  // namespace

bool BrowseForFolder(int root, const std::string& title, std::string& path, const std::string& start) {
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
    // new-style dialog.
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // The field may hold anything typed; only an existing folder is opened
    // at. The tree finds it without a trailing backslash, a drive's root with.
    std::string folder = start;
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    ScopedPidl startList;
    if (FolderExists(folder)) {
        std::wstring wide(MAX_PATH, L'\0');
        const int length = MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide.data(), MAX_PATH);
        if (length > 0 && SUCCEEDED(SHParseDisplayName(wide.c_str(), nullptr, startList.Receive(), 0, nullptr))) {
            info.lpfn = SelectStart;
            info.lParam = reinterpret_cast<LPARAM>(startList.Get());
        }
    }

    ScopedPidl chosen(SHBrowseForFolderA(&info));
    if (!chosen || !SHGetPathFromIDListA(chosen.Get(), buffer.data())) return false;
    path.assign(buffer.data());
    return true;
}
