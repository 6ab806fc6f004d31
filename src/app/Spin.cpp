#include "Controls.h"
#include "SpinRules.h"

namespace {

constexpr UINT_PTR kRepeatTimer = 1;
// Holding an arrow repeats its step after this delay, then at this interval.
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 100;
constexpr int kDesignButtonWidth = 15;

// The user's regional decimal separator, read afresh so that a change of
// the regional settings counts at once. It may lie outside the code page
// (the Arabic one does), so it is read as the wide character it is.
wchar_t DecimalSeparator() {
    wchar_t separator[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) < 2) return L'.';
    return separator[0];
}

// A small filled triangle pointing up or down, centred in `area`.
void DrawArrow(HDC dc, const RECT& area, bool up, int offset) {
    const int centreX = (area.left + area.right) / 2 + offset;
    const int top = (area.top + area.bottom) / 2 - 1 + offset;
    HBRUSH brush = GetSysColorBrush(COLOR_BTNTEXT);
    for (int row = 0; row < 3; ++row) {
        const int half = up ? row : 2 - row;
        const RECT line = {centreX - half, top + row, centreX + half + 1, top + row + 1};
        FillRect(dc, &line, brush);
    }
}

}  // namespace

// ------------------------------------------------------------------ TSpinEdit

TSpinEdit::~TSpinEdit() {
    // The arrow buttons are a child window of the field: they go first.
    FButton.DestroyHandle();
    DestroyHandle();
}

void TSpinEdit::Create(HWND parent, HFONT font, const RECT& bounds, int id) {
    TEdit::Create(parent, font, bounds, id);
    RECT client{};
    GetClientRect(Handle(), &client);
    const int buttonWidth = FOwner.Scale(kDesignButtonWidth);
    // The text stops short of the arrow buttons.
    SendMessageW(Handle(), EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, buttonWidth + 1));
    FButton.Create(Handle(), {client.right - buttonWidth, 0, client.right, client.bottom});
}

int32_t TSpinEdit::Value() const {
    return SpinValue(Text());
}

void TSpinEdit::Step(int32_t delta) {
    SetText(SpinSteppedText(Text(), delta));
}

LRESULT TSpinEdit::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR:
            // A wide window's WM_CHAR carries a UTF-16 unit: cut to eight
            // bits, U+0130 would pass as "0".
            if (!SpinAcceptsChar(static_cast<wchar_t>(wParam), DecimalSeparator())) {
                MessageBeep(0);
                return 0;
            }
            break;
        case WM_KEYDOWN:
            if (wParam == VK_UP || wParam == VK_DOWN) {
                Step(wParam == VK_UP ? 1 : -1);
                return 0;
            }
            break;
        case WM_PAINT: {
            // The field of Common Controls 6 paints over its child, the arrow
            // buttons; they paint again on top of it.
            const LRESULT result = TEdit::WndProc(message, wParam, lParam);
            if (FButton.Handle()) RedrawWindow(FButton.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            return result;
        }
        default:
            break;
    }
    return TEdit::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- TSpinButton

void TSpinButton::Create(HWND parent, const RECT& bounds) {
    RegisterOwnClass("TSpinButton", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    CreateHandle(kChildExStyle, "TSpinButton", "", WS_CHILD | WS_VISIBLE, bounds, parent, 1, false);
}

TSpinButton::Arrow TSpinButton::ArrowAt(POINT point) const {
    RECT client{};
    GetClientRect(Handle(), &client);
    if (!PtInRect(&client, point)) return Arrow::None;
    return point.y < client.bottom / 2 ? Arrow::Up : Arrow::Down;
}

TSpinButton::Arrow TSpinButton::ArrowUnderPointer() const {
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(Handle(), &pointer);
    return ArrowAt(pointer);
}

void TSpinButton::Paint(HDC dc) {
    RECT client{};
    GetClientRect(Handle(), &client);
    const RECT halves[2] = {{0, 0, client.right, client.bottom / 2},
                            {0, client.bottom / 2, client.right, client.bottom}};
    for (int i = 0; i < 2; ++i) {
        const Arrow arrow = i == 0 ? Arrow::Up : Arrow::Down;
        const bool down = FDrawnDown == arrow;
        RECT face = halves[i];
        DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0u));
        DrawArrow(dc, halves[i], arrow == Arrow::Up, down ? 1 : 0);
    }
}

void TSpinButton::Release() {
    KillTimer(Handle(), kRepeatTimer);
    FHeld = Arrow::None;
    if (GetCapture() == Handle()) ReleaseCapture();
    FDrawnDown = Arrow::None;
    InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT TSpinButton::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    auto showDown = [this](Arrow arrow) {
        if (arrow == FDrawnDown) return;
        FDrawnDown = arrow;
        InvalidateRect(Handle(), nullptr, FALSE);
    };
    auto stepOf = [](Arrow arrow) { return arrow == Arrow::Up ? 1 : -1; };
    if (auto painted = PaintAllOfItself(Handle(), message, [this](HDC dc) { Paint(dc); })) return *painted;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const Arrow arrow = ArrowAt({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            if (arrow == Arrow::None) return 0;
            SetFocus(FEdit.Handle());
            FHeld = arrow;
            SetCapture(Handle());
            showDown(arrow);
            SetTimer(Handle(), kRepeatTimer, kFirstRepeatMs, nullptr);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (FHeld != Arrow::None) showDown(ArrowUnderPointer() == FHeld ? FHeld : Arrow::None);
            return 0;
        case WM_TIMER:
            if (wParam == kRepeatTimer && FHeld != Arrow::None) {
                if (ArrowUnderPointer() == FHeld) FEdit.Step(stepOf(FHeld));
                SetTimer(Handle(), kRepeatTimer, kRepeatMs, nullptr);
            }
            return 0;
        case WM_LBUTTONUP:
            if (FHeld != Arrow::None) {
                const Arrow held = FHeld;
                const bool over = ArrowUnderPointer() == held;
                Release();
                // A click takes effect when released over its arrow.
                if (over) FEdit.Step(stepOf(held));
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (FHeld != Arrow::None && reinterpret_cast<HWND>(lParam) != Handle()) Release();
            return 0;
        default:
            return CallDefault(message, wParam, lParam);
    }
}
