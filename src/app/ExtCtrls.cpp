#include <algorithm>

#include "Controls.h"

TImageControl::TImageControl(TForm& owner, const ControlDescription& row) : TControl(owner, row) {
    Model.OnChange = [this] { ModelChanged(); };
}

void TImageControl::Create(HWND parent, HFONT, const RECT& bounds, int id) {
    RegisterOwnClass("TImage", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    Model.Width = bounds.right - bounds.left;
    Model.Height = bounds.bottom - bounds.top;
    CreateHandle(kChildExStyle, "TImage", "", WS_CHILD | WS_VISIBLE, bounds, parent, id, false);
}

void TImageControl::ModelChanged() {
    // The control takes the model's size; the window clips what lies beyond.
    SetWindowPos(Handle(), nullptr, 0, 0, std::max(0, Model.Width), std::max(0, Model.Height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TImageControl::Paint(HDC dc) {
    const TBitmap& picture = Model.Picture;
    if (!Model.HasPicture || picture.Width() <= 0 || picture.Height() <= 0) return;
    // Rows are held bottom-up as 0x00RRGGBB words: a 32-bit DIB with a
    // positive height describes them as they are.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width();
    info.bmiHeader.biHeight = picture.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const auto height = static_cast<UINT>(picture.Height());
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture.Width()), height, 0, 0, 0, height, picture.Bits(), &info,
                      DIB_RGB_COLORS);
}

LRESULT TImageControl::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        ScopedPaint paint(Handle());
        Paint(paint.Get());
        return 0;
    }
    return CallDefault(message, wParam, lParam);
}
