#include "ScreenDepth.h"

int OutputBitsPerPixel(int screenBitsPerPixel) {
    if (screenBitsPerPixel == 16 || screenBitsPerPixel == 32) return screenBitsPerPixel;
    return 24;
}
