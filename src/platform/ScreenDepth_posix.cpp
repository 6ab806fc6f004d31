#include "ScreenDepth.h"

int ScreenBitsPerPixel() {
    return 32;
}
