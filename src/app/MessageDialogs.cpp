#include "MessageDialogs.h"

#include <windows.h>

#include <algorithm>

#include "Forms.h"
#include "WideNames.h"

namespace {

// Spacing in dialog units of the dialog's font.
constexpr int kMarginDlu = 8;
constexpr int kSpacingDlu = 10;
constexpr int kButtonWidthDlu = 50;
constexpr int kButtonHeightDlu = 14;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME;
constexpr int kTextId = 100;
constexpr int kIconId = 101;

struct DialogRequest {
    const std::string& text;
    DialogKind kind;
    DialogButton button;
    HFONT font;
};

// An empty dialog: the controls are made in pixels once the font is known.
struct alignas(4) EmptyTemplate {
    DLGTEMPLATE header;
    WORD menu = 0;
    WORD windowClass = 0;
    WORD title = 0;
};

const char* CaptionOf(DialogKind kind) {
    switch (kind) {
        case DialogKind::Warning:
            return "Warning";
        case DialogKind::Information:
            return "Information";
        case DialogKind::None:
            break;
    }
    return nullptr;
}

LPCWSTR IconOf(DialogKind kind) {
    switch (kind) {
        case DialogKind::Warning:
            return reinterpret_cast<LPCWSTR>(IDI_EXCLAMATION);
        case DialogKind::Information:
            return reinterpret_cast<LPCWSTR>(IDI_ASTERISK);
        case DialogKind::None:
            break;
    }
    return nullptr;
}

HWND AddChild(HWND dialog, const wchar_t* className, const std::wstring& text, DWORD style, int id, const RECT& bounds,
              HFONT font) {
    HWND child = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, bounds.left, bounds.top,
                                 bounds.right - bounds.left, bounds.bottom - bounds.top, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (child && font) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

// Lays the dialog out and centres it on the screen.
void BuildDialog(HWND dialog, const DialogRequest& request) {
    const char* caption = CaptionOf(request.kind);
    SetWindowTextW(dialog, Wide(caption ? caption : Application().Title()).c_str());

    ScopedGetDc screen(nullptr);
    ScopedSelect select(screen.Get(), request.font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen.Get(), &metrics);
    SIZE alphabet{};
    GetTextExtentPoint32W(screen.Get(), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    const int averageWidth = (alphabet.cx / 26 + 1) / 2;
    auto dluX = [&](int units) { return MulDiv(units, averageWidth, 4); };
    auto dluY = [&](int units) { return MulDiv(units, metrics.tmHeight, 8); };

    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    RECT textArea = {0, 0, screenWidth / 2, 0};
    const std::wstring text = Wide(request.text);
    DrawTextW(screen.Get(), text.c_str(), static_cast<int>(text.size()), &textArea,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);

    const LPCWSTR iconName = IconOf(request.kind);
    const int iconWidth = iconName ? GetSystemMetrics(SM_CXICON) : 0;
    const int iconHeight = iconName ? GetSystemMetrics(SM_CYICON) : 0;
    const int iconGap = iconName ? dluX(kSpacingDlu) : 0;
    const int buttonWidth = dluX(kButtonWidthDlu);
    const int buttonHeight = dluY(kButtonHeightDlu);

    const int contentWidth = std::max<int>(iconWidth + iconGap + textArea.right, buttonWidth);
    const int contentHeight = std::max<int>(iconHeight, textArea.bottom);
    const int clientWidth = contentWidth + 2 * dluX(kMarginDlu);
    const int clientHeight = contentHeight + dluY(kSpacingDlu) + buttonHeight + 2 * dluY(kMarginDlu);
    const int left = dluX(kMarginDlu);
    const int top = dluY(kMarginDlu);

    if (iconName) {
        HWND icon = AddChild(dialog, L"Static", L"", SS_ICON, kIconId, {left, top, left + iconWidth, top + iconHeight},
                             nullptr);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, iconName)), 0);
    }
    const int textLeft = left + iconWidth + iconGap;
    AddChild(dialog, L"Static", text, SS_LEFT | SS_NOPREFIX, kTextId,
             {textLeft, top, textLeft + textArea.right, top + textArea.bottom}, request.font);

    const bool ok = request.button == DialogButton::Ok;
    const int buttonLeft = (clientWidth - buttonWidth) / 2;
    const int buttonTop = clientHeight - dluY(kMarginDlu) - buttonHeight;
    HWND button = AddChild(dialog, L"Button", ok ? L"OK" : L"&Abort",
                           WS_TABSTOP | (ok ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), ok ? IDOK : IDABORT,
                           {buttonLeft, buttonTop, buttonLeft + buttonWidth, buttonTop + buttonHeight}, request.font);
    // "OK" is the default button; "&Abort" is not.
    if (ok) SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
    SetFocus(button);

    RECT frame = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, kDialogStyle, FALSE, kDialogExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, (screenWidth - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            const auto& request = *reinterpret_cast<const DialogRequest*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, static_cast<LONG_PTR>(request.button == DialogButton::Ok));
            BuildDialog(dialog, request);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND: {
            const bool okBox = GetWindowLongPtrW(dialog, DWLP_USER) != 0;
            const WORD id = LOWORD(wParam);
            // Esc and Enter send IDCANCEL and IDOK: only "OK" answers them.
            if (id == IDABORT || (okBox && (id == IDOK || id == IDCANCEL))) EndDialog(dialog, id);
            return TRUE;
        }
        case WM_CLOSE:
            // The close box closes every box.
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void TMessageDialogs::ShowMessage(const std::string& text, DialogKind kind, DialogButton button) {
    // The boxes use the main window's font.
    ScopedFont font = CreateDesignFont(kProgramFont);
    const DialogRequest request{text, kind, button, font.Get()};
    EmptyTemplate dialogTemplate{};
    dialogTemplate.header.style = kDialogStyle;
    dialogTemplate.header.dwExtendedStyle = kDialogExStyle;
    // Modal to the window that is active now, as the window's own boxes are.
    HWND owner = GetActiveWindow();
    if (!owner) owner = Application().MainFormHandle();
    // A wide dialog: its texts and its children's are UTF-16.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.header, owner, DialogProc,
                                                   reinterpret_cast<LPARAM>(&request));
    if (result == -1) RaiseLastWin32Error("DialogBoxIndirectParam");
}
