#include "Controls.h"
#include "WideNames.h"

// ---------------------------------------------------------------------- TLabel

void TLabel::Create(HWND parent, HFONT font, const RECT& bounds, int id) {
    SIZE size{};
    {
        ScopedGetDc screen(nullptr);
        ScopedSelect select(screen.Get(), font);
        RECT text = {0, 0, 0, 0};
        const std::wstring caption = Wide(FRow.text);
        DrawTextW(screen.Get(), caption.c_str(), static_cast<int>(caption.size()), &text,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        size = {text.right, text.bottom};
    }
    const RECT fitted = {bounds.left, bounds.top, bounds.left + size.cx, bounds.top + size.cy};
    CreateHandle(kChildExStyle, "Static", FRow.text, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, fitted,
                 parent, id, true);
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// ----------------------------------------------------------------------- TEdit

void TEdit::Create(HWND parent, HFONT font, const RECT& bounds, int id) {
    CreateHandle(kChildExStyle | WS_EX_CLIENTEDGE, "Edit", FRow.text,
                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN | ES_AUTOHSCROLL, bounds, parent, id, true);
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

std::string TEdit::Text() const {
    const int length = GetWindowTextLengthW(Handle());
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(Handle(), text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return Narrow(text);
}

void TEdit::SetText(const std::string& text) {
    SetWindowTextW(Handle(), Wide(text).c_str());
}

void TEdit::SelectAll() {
    SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

void TEdit::DoEnter() {
    if (!FMouseDown) SelectAll();
}

LRESULT TEdit::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // The field takes the focus inside the default handling; a focus
            // that arrives by this click keeps the caret where it was clicked.
            FMouseDown = true;
            const LRESULT result = CallDefault(message, wParam, lParam);
            FMouseDown = false;
            return result;
        }
        case WM_SETFOCUS: {
            const LRESULT result = CallDefault(message, wParam, lParam);
            FOwner.ControlFocused(*this);
            return result;
        }
        default:
            return CallDefault(message, wParam, lParam);
    }
}

// --------------------------------------------------------------------- TButton

void TButton::Create(HWND parent, HFONT font, const RECT& bounds, int id) {
    CreateHandle(kChildExStyle, "Button", FRow.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, bounds, parent,
                 id, true);
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

LRESULT TButton::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETFOCUS: {
            // While focused it is the button Enter clicks, and looks so.
            const LRESULT result = CallDefault(message, wParam, lParam);
            SendMessageW(Handle(), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            FOwner.ControlFocused(*this);
            return result;
        }
        case WM_KILLFOCUS:
            SendMessageW(Handle(), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            return CallDefault(message, wParam, lParam);
        default:
            return CallDefault(message, wParam, lParam);
    }
}
