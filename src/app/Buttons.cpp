#include <array>

#include "Controls.h"

namespace {

constexpr int kGlyphSize = 16;

// The Info button's glyph: a person's head and shoulders, one character per
// pixel, top row first. '.' is the magenta background.
constexpr std::array<const char*, kGlyphSize> kGlyphArt = {
    "................",  //
    "................",  //
    "......OOOO......",  //
    ".....OooooO.....",  //
    ".....OooooO.....",  //
    ".....OooooO.....",  //
    "......OOOO......",  //
    "....BBBBBBBB....",  //
    "...BbbbbbbbbB...",  //
    "..BbbbbbbbbbbB..",  //
    "..BbbbbbbbbbbB..",  //
    "..BbbbbbbbbbbB..",  //
    "..BbbbbbbbbbbB..",  //
    "..BBBBBBBBBBBB..",  //
    "................",  //
    "................",  //
};

struct GlyphColour {
    char art;
    RGBQUAD colour;  // blue, green, red, reserved
};
// Palette entries 0 to 4; the other 251 entries of the 256-colour palette
// stay black.
constexpr std::array<GlyphColour, 5> kGlyphPalette = {{
    {'.', {254, 0, 254, 0}},   // magenta: red 254, green 0, blue 254
    {'o', {40, 160, 255, 0}},  // orange
    {'O', {0, 100, 200, 0}},   // dark orange
    {'b', {230, 110, 40, 0}},  // blue
    {'B', {140, 40, 0, 0}},    // dark blue
}};

BYTE PaletteIndex(char art) {
    for (size_t i = 0; i < kGlyphPalette.size(); ++i)
        if (kGlyphPalette[i].art == art) return static_cast<BYTE>(i);
    return 0;
}

struct Bitmap256Info {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// The glyph as a 16 x 16 bitmap with a 256-colour palette.
class Glyph {
public:
    Glyph() {
        Bitmap256Info info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = kGlyphSize;
        info.header.biHeight = kGlyphSize;  // bottom-up, as BMP files are
        info.header.biPlanes = 1;
        info.header.biBitCount = 8;
        info.header.biCompression = BI_RGB;
        info.header.biClrUsed = 256;
        for (size_t i = 0; i < kGlyphPalette.size(); ++i) info.colours[i] = kGlyphPalette[i].colour;
        void* bits = nullptr;
        FBitmap.Reset(
            CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!FBitmap) RaiseLastWin32Error("CreateDIBSection");
        auto* rows = static_cast<BYTE*>(bits);
        for (int y = 0; y < kGlyphSize; ++y)
            for (int x = 0; x < kGlyphSize; ++x)
                rows[(kGlyphSize - 1 - y) * kGlyphSize + x] = PaletteIndex(kGlyphArt[static_cast<size_t>(y)][x]);
        // The colour of the bottom-left pixel is drawn transparent.
        const RGBQUAD corner = info.colours[rows[0]];
        FTransparent = RGB(corner.rgbRed, corner.rgbGreen, corner.rgbBlue);
    }

    void Draw(HDC dc, int left, int top) const {
        ScopedMemoryDc source(CreateCompatibleDC(dc));
        ScopedSelect select(source.Get(), FBitmap.Get());
        TransparentBlt(dc, left, top, kGlyphSize, kGlyphSize, source.Get(), 0, 0, kGlyphSize, kGlyphSize, FTransparent);
    }

private:
    ScopedBitmap FBitmap;
    COLORREF FTransparent = 0;
};

const Glyph& InfoGlyph() {
    static const Glyph glyph;
    return glyph;
}

}  // namespace

void TSpeedButton::Create(HWND parent, HFONT, const RECT& bounds, int id) {
    RegisterOwnClass("TSpeedButton", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    InfoGlyph();
    CreateHandle(kChildExStyle, "TSpeedButton", "", WS_CHILD | WS_VISIBLE, bounds, parent, id, false);
}

bool TSpeedButton::PointerOver() const {
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(Handle(), &pointer);
    RECT client{};
    GetClientRect(Handle(), &client);
    return PtInRect(&client, pointer) != FALSE;
}

void TSpeedButton::Paint(HDC dc) {
    RECT client{};
    GetClientRect(Handle(), &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    DrawFrameControl(dc, &client, DFC_BUTTON, DFCS_BUTTONPUSH | (FDrawnDown ? DFCS_PUSHED : 0u));
    const int offset = FDrawnDown ? 1 : 0;
    InfoGlyph().Draw(dc, (client.right - kGlyphSize) / 2 + offset, (client.bottom - kGlyphSize) / 2 + offset);
}

LRESULT TSpeedButton::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    auto showDown = [this](bool down) {
        if (down == FDrawnDown) return;
        FDrawnDown = down;
        InvalidateRect(Handle(), nullptr, FALSE);
    };
    if (auto painted = PaintAllOfItself(Handle(), message, [this](HDC dc) { Paint(dc); })) return *painted;
    switch (message) {
        case WM_LBUTTONDOWN:
            // A speed button never takes the keyboard focus.
            FPressed = true;
            SetCapture(Handle());
            showDown(true);
            return 0;
        case WM_MOUSEMOVE:
            if (FPressed) showDown(PointerOver());
            return 0;
        case WM_LBUTTONUP:
            if (FPressed) {
                FPressed = false;
                ReleaseCapture();
                showDown(false);
                // Clicked when released over the button.
                if (PointerOver()) {
                    UpdateWindow(Handle());
                    Click();
                }
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (FPressed) {
                FPressed = false;
                showDown(false);
            }
            return 0;
        default:
            return CallDefault(message, wParam, lParam);
    }
}
