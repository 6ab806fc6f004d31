// The shell's folder browser under Wine, driven from a helper thread while
// BrowseForFolder runs its modal dialog on the test's main thread.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "CommonTools.h"
#include "ScopedWin.h"
#include "WideNames.h"

namespace {

const char* const kTitle = "Select Imagefolder";

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string WindowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return Narrow(text);
}

std::string SpecialFolderPath(int csidl) {
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? Narrow(path) : "<none>";
}

// What the helper saw of the dialog.
struct Seen {
    HWND owner = nullptr;
    bool titleShown = false;
    bool itemFound = false;
    bool okEnabled = false;
};

struct DialogSearch {
    HWND dialog = nullptr;
    HWND tree = nullptr;
};

BOOL CALLBACK FindTree(HWND child, LPARAM param) {
    if (ClassOf(child) != "SysTreeView32") return TRUE;
    reinterpret_cast<DialogSearch*>(param)->tree = child;
    return FALSE;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    auto& search = *reinterpret_cast<DialogSearch*>(param);
    EnumChildWindows(window, FindTree, param);
    if (!search.tree) return TRUE;
    search.dialog = window;
    return FALSE;
}

BOOL CALLBACK FindTitle(HWND child, LPARAM param) {
    if (ClassOf(child) == "Static" && WindowText(child) == kTitle) *reinterpret_cast<bool*>(param) = true;
    return TRUE;
}

DialogSearch WaitForDialog(std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        DialogSearch search;
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (search.dialog) return search;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

std::string ItemText(HWND tree, HTREEITEM item) {
    wchar_t text[MAX_PATH] = {};
    TVITEMW info{};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
    return Narrow(text);
}

// The child of the tree's root whose text contains `needle`; the root itself
// for an empty needle.
HTREEITEM FindItem(HWND tree, const std::string& needle) {
    auto root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (needle.empty() || !root) return root;
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    auto item =
        reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
    for (; item; item = reinterpret_cast<HTREEITEM>(
                     SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        if (ItemText(tree, item).find(needle) != std::string::npos) return item;
    }
    return nullptr;
}

// Waits for the dialog, selects the item (unless cancelling) and presses
// OK or Cancel by the command the buttons send.
void Drive(const std::string& needle, bool confirm, Seen& seen) {
    DialogSearch found = WaitForDialog(std::chrono::seconds(60));
    if (!found.dialog) return;
    seen.owner = GetWindow(found.dialog, GW_OWNER);
    EnumChildWindows(found.dialog, FindTitle, reinterpret_cast<LPARAM>(&seen.titleShown));
    if (confirm) {
        HTREEITEM item = FindItem(found.tree, needle);
        seen.itemFound = item != nullptr;
        if (item) SendMessageA(found.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        seen.okEnabled = IsWindowEnabled(GetDlgItem(found.dialog, IDOK)) != FALSE;
    }
    // Posted even when OK is disabled: the result must still hold only file-system folders.
    PostMessageA(found.dialog, WM_COMMAND, confirm ? IDOK : IDCANCEL, 0);
}

// A top-level window of the test, active, to own the dialog.
class ActiveWindow {
public:
    ActiveWindow() {
        FWindow = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
        SetForegroundWindow(FWindow);
        SetActiveWindow(FWindow);
    }
    ~ActiveWindow() { DestroyWindow(FWindow); }
    ActiveWindow(const ActiveWindow&) = delete;
    ActiveWindow& operator=(const ActiveWindow&) = delete;
    HWND Get() const { return FWindow; }

private:
    HWND FWindow;
};

}  // namespace

TEST(BrowseForFolder, ReturnsTheConfirmedFoldersPathOrLeavesPathAlone) {
    const std::string documents = SpecialFolderPath(CSIDL_PERSONAL);
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::string folderName = "olvastra frames " + pid;
    // Кадры 田中: outside the code page.
    const std::string scriptName = "\u041A\u0430\u0434\u0440\u044B \u7530\u4E2D " + pid;
    const std::string folder = documents + "\\" + folderName;
    const std::string scriptFolder = documents + "\\" + scriptName;
    for (const std::string& made : {folder, scriptFolder})
        ASSERT_TRUE(CreateDirectoryW(Wide(made).c_str(), nullptr)) << made;

    const std::string untouched = "typed by the user";
    const struct {
        const char* what;
        int root;
        std::string item;  // text within the item to select; "" for the tree's root
        bool confirm;
        bool chosen;
        std::string path;
    } cases[] = {
        {"cancel", CSIDL_DESKTOP, "", false, false, untouched},
        {"the desktop itself", CSIDL_DESKTOP, "", true, true, SpecialFolderPath(CSIDL_DESKTOPDIRECTORY)},
        {"a folder", CSIDL_PERSONAL, folderName, true, true, folder},
        {"a folder named outside the code page", CSIDL_PERSONAL, scriptName, true, true, scriptFolder},
        {"a drive root", CSIDL_DRIVES, "(C:)", true, true, "C:\\"},
        {"an item without a file-system path", CSIDL_DRIVES, "", true, false, untouched},
        {"cancel again", CSIDL_PERSONAL, "", false, false, untouched},
    };
    ActiveWindow owner;
    ASSERT_EQ(GetActiveWindow(), owner.Get());
    for (const auto& c : cases) {
        Seen seen;
        std::thread helper(Drive, c.item, c.confirm, std::ref(seen));
        std::string path = untouched;
        bool chosen = BrowseForFolder(c.root, kTitle, path, "");
        helper.join();

        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(path, c.path) << c.what;
        EXPECT_EQ(seen.owner, owner.Get()) << c.what;
        EXPECT_TRUE(seen.titleShown) << c.what;
        if (c.confirm) {
            EXPECT_TRUE(seen.itemFound) << c.what;
            // Only folders of the file system may be confirmed by OK.
            EXPECT_EQ(seen.okEnabled, c.chosen) << c.what;
        }
    }
    for (const std::string& made : {folder, scriptFolder}) RemoveDirectoryW(Wide(made).c_str());
}

namespace {

// The shell's own file-system path of a folder, as far as it gives one.
std::string ShellPathOf(const std::string& folder) {
    ScopedPidl list;
    if (FAILED(SHParseDisplayName(Wide(folder).c_str(), nullptr, list.Receive(), 0, nullptr))) return "";
    PWSTR name = nullptr;
    if (FAILED(SHGetNameFromIDList(list.Get(), SIGDN_FILESYSPATH, &name))) return "";
    const std::string path = Narrow(name);
    CoTaskMemFree(name);
    return path;
}

}  // namespace

TEST(BrowseForFolder, ReturnsAPathLongerThanMaxPathWhole) {
    const std::string documents = SpecialFolderPath(CSIDL_PERSONAL);
    const std::string longName = "long " + std::to_string(GetCurrentProcessId()) + " " + std::string(240, 'n');
    const std::string longFolder = documents + "\\" + longName;
    ASSERT_GT(longFolder.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(CreateDirectoryW(Wide("\\\\?\\" + longFolder).c_str(), nullptr)) << longFolder;
    struct Remove {
        std::string folder;
        ~Remove() { RemoveDirectoryW(Wide("\\\\?\\" + folder).c_str()); }
    } remove{longFolder};
    // Wine 8's shell names no item past 259 characters.
    if (ShellPathOf(longFolder) != longFolder) GTEST_SKIP() << "this system's shell gives no path past MAX_PATH";

    ActiveWindow owner;
    Seen seen;
    std::thread helper(Drive, longName, true, std::ref(seen));
    std::string path;
    EXPECT_TRUE(BrowseForFolder(CSIDL_PERSONAL, kTitle, path, ""));
    helper.join();
    EXPECT_TRUE(seen.itemFound);
    EXPECT_EQ(path, longFolder);
}

TEST(BrowseForFolder, AnUnknownRootShowsNoDialog) {
    std::atomic<bool> shown{false};
    std::thread watcher([&] {
        DialogSearch found = WaitForDialog(std::chrono::seconds(3));
        if (!found.dialog) return;
        shown = true;
        PostMessageA(found.dialog, WM_COMMAND, IDCANCEL, 0);
    });
    std::string path = "C:\\kept\\";
    EXPECT_FALSE(BrowseForFolder(0x7FFF, kTitle, path, ""));
    watcher.join();
    EXPECT_FALSE(shown);
    EXPECT_EQ(path, "C:\\kept\\");
}
