// Looks at the program's windows from outside, as a screen reader would:
// captions, control texts and places, focus, selection, default buttons.
// The GUI test scripts call it between their keys and clicks. It reads and
// prints texts in UTF-8, whatever the code page: its arguments from the wide
// command line, windows' texts through the wide messages.
//
// CAPTION may be "CLASS|CAPTION" where two windows share a caption.
//   olvdriver wait   CAPTION TIMEOUT_MS        wait for the window, print it
//   olvdriver gone   CAPTION TIMEOUT_MS        wait until no such window is left
//   olvdriver expect CAPTION NAME TEXT TIMEOUT_MS
//                                              wait until control NAME shows TEXT
//   olvdriver resources CAPTION                what the window's process holds (below)
//   olvdriver windows CAPTION                  every top-level window of the window's process,
//                                              hidden ones too: top class=C visible=V [items=N] text=T,
//                                              N the items of a list box inside
//   olvdriver folder CSIDL                     a special folder's file-system path
//   olvdriver shortdate                        today in the user's short date format
//   olvdriver hold FILE MS                     hold FILE open without sharing for MS ms;
//                                              prints "held" once it is open
//   olvdriver clip TEXT                        put TEXT on the clipboard, as a program
//                                              the user copies from does
// The registry, under HKEY_CURRENT_USER (DATA in hex, "-" for no bytes, as the
// registry keeps them: texts in UTF-16):
//   olvdriver reg get KEY VALUE                "nokey", "novalue" or "type=T data=HEX"
//   olvdriver reg key KEY                      create KEY
//   olvdriver reg set KEY VALUE TYPE DATA      store raw bytes of any type
//   olvdriver reg sddl KEY SDDL                give KEY that access list
//   olvdriver reg clear KEY                    remove KEY and its subkeys, whatever
//                                              their access lists
//
// Printed lines, one per window and control (TEXT is last, escaped \\ \n \r):
//   window class=C x= y= w= h= clientx= clienty= clientw= clienth= enabled= style= exstyle= closex= closey=
//          hwnd= owner= text=T
//   control name=N class=C x= y= w= h= visible= enabled= focus= sel=S,E default= icon= text=T
// A folder tree's text is its selected item's.
// Control places are relative to the window's client area; window places,
// clientx/y and closex/y are screen coordinates.
#include <windows.h>

#include <commctrl.h>
#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Unit1Form.h"
#include "WideNames.h"

namespace {

constexpr UINT kSendTimeoutMs = 5000;

LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result)) return 0;
    return static_cast<LRESULT>(result);
}

bool Answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result) != 0;
}

std::string ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return Narrow(name);
}

std::string CaptionOf(HWND window) {
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    return Narrow(caption);
}

// A folder tree's text is its selected item's. The item is read through a
// buffer in the tree's own process, as its messages take pointers.
std::string SelectedTreeItem(HWND tree) {
    const auto item = reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return "";
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return "";
    constexpr size_t kTextSize = 512;
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof(TVITEMW) + kTextSize * sizeof(wchar_t),
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    wchar_t text[kTextSize] = {};
    if (remote) {
        TVITEMW request{};
        request.mask = TVIF_TEXT;
        request.hItem = item;
        request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
        request.cchTextMax = static_cast<int>(kTextSize);
        if (WriteProcessMemory(process, remote, &request, sizeof request, nullptr) &&
            Send(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)))
            ReadProcessMemory(process, remote + sizeof(TVITEMW), text, sizeof text - sizeof(wchar_t), nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return Narrow(text);
}

// WM_GETTEXT reaches into the other process: an edit field's own text, not
// a cached caption. The wide message gives it whole, whatever the code page.
std::string TextOf(HWND window) {
    if (ClassOf(window) == "SysTreeView32") return SelectedTreeItem(window);
    wchar_t text[4096] = {};
    Send(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// A visible top-level window by "CAPTION" or "CLASS|CAPTION".
HWND FindTopLevel(const std::string& wanted) {
    struct Search {
        std::string windowClass;
        std::string caption;
        HWND found;
    } search{"", wanted, nullptr};
    if (const size_t bar = wanted.find('|'); bar != std::string::npos) {
        search.windowClass = wanted.substr(0, bar);
        search.caption = wanted.substr(bar + 1);
    }
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (IsWindowVisible(window) && s.caption == CaptionOf(window) &&
                (s.windowClass.empty() || s.windowClass == ClassOf(window))) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Descendants(HWND top) {
    std::vector<HWND> children;
    EnumChildWindows(
        top,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

// Form1's controls are named by their control id; other windows' children
// by class and count (Static1, Button1, ...); a child of a control by its
// parent's name and its class.
std::string NameOf(HWND top, HWND child, std::map<std::string, int>& counts) {
    HWND parent = GetParent(child);
    // A child closed since the listing has no parent (nor class) any more.
    if (!parent) return "closed";
    if (parent != top) {
        std::map<std::string, int> scratch;
        return NameOf(top, parent, scratch) + "." + ClassOf(child);
    }
    if (ClassOf(top) == kForm1.className) {
        const auto index = static_cast<size_t>(GetDlgCtrlID(child) - kFirstControlId);
        if (index < kForm1.controls.size()) return kForm1.controls[index].name;
    }
    const std::string cls = ClassOf(child);
    return cls + std::to_string(++counts[cls]);
}

// The middle of the caption's close box, found by asking the window itself.
POINT CloseBox(HWND top) {
    RECT frame{};
    GetWindowRect(top, &frame);
    // Along the middle of the caption bar, from the right edge inwards.
    const int y = frame.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    int first = -1, last = -1;
    for (int x = frame.right - 1; x > frame.right - 60; --x) {
        if (Send(top, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
            if (last < 0) last = x;
            first = x;
        } else if (last >= 0) {
            break;
        }
    }
    if (first < 0) return {-1, -1};
    return {(first + last) / 2, y};
}

void Print(HWND top) {
    RECT frame{}, client{};
    GetWindowRect(top, &frame);
    GetClientRect(top, &client);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    const POINT close = CloseBox(top);
    const std::string caption = CaptionOf(top);
    std::printf(
        "window class=%s x=%ld y=%ld w=%ld h=%ld clientx=%ld clienty=%ld clientw=%ld clienth=%ld enabled=%d "
        "style=0x%08lx exstyle=0x%08lx closex=%ld closey=%ld hwnd=0x%llx owner=0x%llx text=%s\n",
        ClassOf(top).c_str(), frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, origin.x,
        origin.y, client.right, client.bottom, IsWindowEnabled(top) ? 1 : 0,
        static_cast<unsigned long>(GetWindowLongW(top, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongW(top, GWL_EXSTYLE)), close.x, close.y,
        static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(top)),
        static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetWindow(top, GW_OWNER))),
        Escaped(caption).c_str());

    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &thread);
    std::map<std::string, int> counts;
    for (HWND child : Descendants(top)) {
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&place), 2);
        const std::string cls = ClassOf(child);
        const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        DWORD selStart = 0, selEnd = 0;
        if (cls == "Edit") {
            const auto sel = static_cast<DWORD>(Send(child, EM_GETSEL));
            selStart = LOWORD(sel);
            selEnd = HIWORD(sel);
        }
        const bool isDefault = cls == "Button" && (style & 0x0F) == BS_DEFPUSHBUTTON;
        const bool hasIcon = cls == "Static" && (style & SS_TYPEMASK) == SS_ICON && Send(child, STM_GETICON) != 0;
        std::printf(
            "control name=%s class=%s x=%ld y=%ld w=%ld h=%ld visible=%d enabled=%d focus=%d sel=%lu,%lu default=%d "
            "icon=%d text=%s\n",
            NameOf(top, child, counts).c_str(), cls.c_str(), place.left, place.top, place.right - place.left,
            place.bottom - place.top, IsWindowVisible(child) ? 1 : 0, IsWindowEnabled(child) ? 1 : 0,
            thread.hwndFocus == child ? 1 : 0, static_cast<unsigned long>(selStart), static_cast<unsigned long>(selEnd),
            isDefault ? 1 : 0, hasIcon ? 1 : 0, Escaped(TextOf(child)).c_str());
    }
}

HWND ControlNamed(HWND top, const std::string& name) {
    std::map<std::string, int> counts;
    for (HWND child : Descendants(top))
        if (NameOf(top, child, counts) == name) return child;
    return nullptr;
}

// Polls until `done` or the time is up.
template <typename Condition>
bool WaitFor(DWORD timeoutMs, Condition done) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
}

// The process behind a window: its windows (top-level ones, hidden ones
// included, with all their children), its threads, and, where the system
// counts them, its kernel handles and GDI and USER objects; to see whether
// repeated work leaves anything behind.
//   windows=N threads=N handles=N gdi=N user=N
int PrintResources(HWND top) {
    DWORD pid = 0;
    GetWindowThreadProcessId(top, &pid);
    struct Count {
        DWORD pid;
        int windows;
    } count{pid, 0};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& c = *reinterpret_cast<Count*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == c.pid) c.windows += 1 + static_cast<int>(Descendants(window).size());
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    int threads = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == pid) ++threads;
        CloseHandle(snapshot);
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process) {
        std::printf("cannot open process %lu\n", static_cast<unsigned long>(pid));
        return 1;
    }
    DWORD handles = 0;
    if (!GetProcessHandleCount(process, &handles)) handles = 0;
    std::printf("windows=%d threads=%d handles=%lu gdi=%lu user=%lu\n", count.windows, threads,
                static_cast<unsigned long>(handles),
                static_cast<unsigned long>(GetGuiResources(process, GR_GDIOBJECTS)),
                static_cast<unsigned long>(GetGuiResources(process, GR_USEROBJECTS)));
    CloseHandle(process);
    return 0;
}

int PrintProcessWindows(HWND top) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{0, {}};
    GetWindowThreadProcessId(top, &search.pid);
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.pid) s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
        // A list inside, such as the drop-down of suggestions, with its item count.
        std::string list;
        if (HWND box = FindWindowExW(window, nullptr, L"ListBox", nullptr))
            list = " items=" + std::to_string(Send(box, LB_GETCOUNT));
        std::printf("top class=%s visible=%d%s text=%s\n", ClassOf(window).c_str(), IsWindowVisible(window) ? 1 : 0,
                    list.c_str(), Escaped(CaptionOf(window)).c_str());
    }
    return 0;
}

int HoldFile(const char* path, DWORD ms) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s: %lu\n", path, static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(ms);
    CloseHandle(file);
    return 0;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    if (hex == "-") return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

int RegGet(const char* key, const char* value) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
        std::printf("nokey\n");
        return 0;
    }
    const std::wstring name = Wide(value);
    DWORD type = REG_NONE, size = 0;
    LSTATUS status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size);
    std::string data(size, '\0');
    if (status == ERROR_SUCCESS && size > 0)
        status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(opened);
    if (status == ERROR_FILE_NOT_FOUND) {
        std::printf("novalue\n");
        return 0;
    }
    if (status != ERROR_SUCCESS) {
        std::printf("error %ld\n", static_cast<long>(status));
        return 1;
    }
    std::printf("type=%lu data=%s\n", static_cast<unsigned long>(type), Hex(data.substr(0, size)).c_str());
    return 0;
}

HKEY CreateKey(const char* key) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return created;
}

bool SetSddl(HKEY root, const char* key, const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    HKEY opened = nullptr;
    // The owner may always change the access list, whatever it says.
    LSTATUS status = RegOpenKeyExA(root, key, 0, WRITE_DAC, &opened);
    if (status == ERROR_SUCCESS) {
        status = RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor);
        RegCloseKey(opened);
    }
    LocalFree(descriptor);
    return status == ERROR_SUCCESS;
}

// Opens every key of the tree to everyone again, so that it can be removed.
void OpenUp(HKEY root, const std::string& key) {
    if (!SetSddl(root, key.c_str(), "D:(A;;KA;;;WD)")) return;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &opened) != ERROR_SUCCESS) return;
    std::vector<std::string> children;
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(opened, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.emplace_back(name, length);
    }
    RegCloseKey(opened);
    for (const std::string& child : children) OpenUp(root, key + "\\" + child);
}

int Registry(int argc, char** argv) {
    const std::string what = argv[2];
    const char* key = argv[3];
    if (what == "get" && argc == 5) return RegGet(key, argv[4]);
    if (what == "key" && argc == 4) {
        HKEY created = CreateKey(key);
        if (created) RegCloseKey(created);
        return created ? 0 : 1;
    }
    if (what == "set" && argc == 7) {
        HKEY created = CreateKey(key);
        if (!created) return 1;
        const std::string data = FromHex(argv[6]);
        const LSTATUS status =
            RegSetValueExW(created, Wide(argv[4]).c_str(), 0, static_cast<DWORD>(std::strtoul(argv[5], nullptr, 0)),
                           reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
        RegCloseKey(created);
        return status == ERROR_SUCCESS ? 0 : 1;
    }
    if (what == "sddl" && argc == 5) return SetSddl(HKEY_CURRENT_USER, key, argv[4]) ? 0 : 1;
    if (what == "clear" && argc == 4) {
        OpenUp(HKEY_CURRENT_USER, key);
        const LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, key);
        HKEY left = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &left) == ERROR_SUCCESS) {
            RegCloseKey(left);
            std::printf("key still there (%ld)\n", static_cast<long>(status));
            return 1;
        }
        return 0;
    }
    return -1;
}

// Puts TEXT on the clipboard as Unicode text, which the system offers to
// programs of both kinds of text.
int CopyToClipboard(const std::string& text) {
    const std::wstring wide = Wide(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return 1;
    std::memcpy(GlobalLock(memory), wide.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return 1;
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!placed) GlobalFree(memory);
    return placed ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: olvdriver wait|gone CAPTION TIMEOUT_MS | expect CAPTION NAME TEXT TIMEOUT_MS |"
                 " resources|windows CAPTION | folder CSIDL | shortdate | hold FILE MS | clip TEXT |"
                 " reg get|key|set|sddl|clear ...\n");
    return 2;
}

// The arguments in UTF-8, from the wide command line.
std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i) arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace

int main() {
    std::vector<std::string> arguments = Arguments();
    std::vector<char*> values;
    for (std::string& argument : arguments) values.push_back(argument.data());
    values.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());
    char** argv = values.data();
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "shortdate") {
        wchar_t date[128] = {};
        if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128) <= 0) return 1;
        std::printf("%s\n", Narrow(date).c_str());
        return 0;
    }
    if (command == "folder" && argc == 3) {
        wchar_t path[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, std::atoi(argv[2]), nullptr, SHGFP_TYPE_CURRENT, path))) return 1;
        std::printf("%s\n", Narrow(path).c_str());
        return 0;
    }
    if (command == "clip" && argc == 3) return CopyToClipboard(argv[2]);
    if (command == "reg" && argc >= 4) {
        const int result = Registry(argc, argv);
        return result < 0 ? Usage() : result;
    }
    if ((command == "resources" || command == "windows") && argc == 3) {
        HWND window = FindTopLevel(argv[2]);
        if (!window) {
            std::printf("no window \"%s\"\n", argv[2]);
            return 1;
        }
        return command == "resources" ? PrintResources(window) : PrintProcessWindows(window);
    }
    if (argc < 4) return Usage();
    if (command == "hold") return HoldFile(argv[2], static_cast<DWORD>(std::atol(argv[3])));
    const std::string caption = argv[2];
    HWND top = nullptr;
    if (command == "wait") {
        const auto timeout = static_cast<DWORD>(std::atol(argv[3]));
        // Shown is not enough: the program must also answer, or what it
        // shows cannot be read yet.
        if (!WaitFor(timeout, [&] { return (top = FindTopLevel(caption)) != nullptr && Answers(top); })) {
            std::printf("timeout: no window \"%s\"\n", caption.c_str());
            return 1;
        }
        Print(top);
        return 0;
    }
    if (command == "gone") {
        const auto timeout = static_cast<DWORD>(std::atol(argv[3]));
        if (!WaitFor(timeout, [&] { return FindTopLevel(caption) == nullptr; })) {
            std::printf("timeout: window \"%s\" still there\n", caption.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "expect" && argc == 6) {
        const std::string name = argv[3];
        const std::string text = argv[4];
        const auto timeout = static_cast<DWORD>(std::atol(argv[5]));
        const bool shown = WaitFor(timeout, [&] {
            top = FindTopLevel(caption);
            HWND control = top ? ControlNamed(top, name) : nullptr;
            return control && TextOf(control) == text;
        });
        if (top) Print(top);
        if (!shown) std::printf("timeout: %s never showed \"%s\"\n", name.c_str(), Escaped(text).c_str());
        return shown ? 0 : 1;
    }
    return Usage();
}
