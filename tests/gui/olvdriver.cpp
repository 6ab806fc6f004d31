// Looks at the program's windows from outside, as a screen reader would:
// captions, control texts and places, focus, selection, default buttons.
// The GUI test scripts call it between their keys and clicks.
//
// CAPTION may be "CLASS|CAPTION" where two windows share a caption.
//   olvdriver wait   CAPTION TIMEOUT_MS        wait for the window, print it
//   olvdriver gone   CAPTION TIMEOUT_MS        wait until no such window is left
//   olvdriver expect CAPTION NAME TEXT TIMEOUT_MS
//                                              wait until control NAME shows TEXT
//
// Printed lines, one per window and control (TEXT is last, escaped \\ \n \r):
//   window class=C x= y= w= h= clientx= clienty= clientw= clienth= enabled= style= exstyle= closex= closey= text=T
//   control name=N class=C x= y= w= h= visible= enabled= focus= sel=S,E default= icon= text=T
// Control places are relative to the window's client area; window places,
// clientx/y and closex/y are screen coordinates.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Unit1Form.h"

namespace {

constexpr UINT kSendTimeoutMs = 5000;

LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result)) return 0;
    return static_cast<LRESULT>(result);
}

bool Answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result) != 0;
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// WM_GETTEXT reaches into the other process: an edit field's own text, not
// a cached caption.
std::string TextOf(HWND window) {
    char text[4096] = {};
    Send(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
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
            char text[512] = {};
            GetWindowTextA(window, text, sizeof text);
            if (IsWindowVisible(window) && s.caption == text &&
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
    char caption[512] = {};
    GetWindowTextA(top, caption, sizeof caption);
    std::printf(
        "window class=%s x=%ld y=%ld w=%ld h=%ld clientx=%ld clienty=%ld clientw=%ld clienth=%ld enabled=%d "
        "style=0x%08lx exstyle=0x%08lx closex=%ld closey=%ld text=%s\n",
        ClassOf(top).c_str(), frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, origin.x,
        origin.y, client.right, client.bottom, IsWindowEnabled(top) ? 1 : 0,
        static_cast<unsigned long>(GetWindowLongA(top, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongA(top, GWL_EXSTYLE)), close.x, close.y, Escaped(caption).c_str());

    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &thread);
    std::map<std::string, int> counts;
    for (HWND child : Descendants(top)) {
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&place), 2);
        const std::string cls = ClassOf(child);
        const auto style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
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
            thread.hwndFocus == child ? 1 : 0, static_cast<unsigned long>(selStart),
            static_cast<unsigned long>(selEnd), isDefault ? 1 : 0, hasIcon ? 1 : 0, Escaped(TextOf(child)).c_str());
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

int Usage() {
    std::fprintf(stderr, "usage: olvdriver wait|gone CAPTION TIMEOUT_MS | expect CAPTION NAME TEXT TIMEOUT_MS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string command = argv[1];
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
