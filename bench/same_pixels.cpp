// Exit 0 when two BMP files show the same picture: same size, same red,
// green and blue everywhere (the fourth byte of 32-bit pixels is ignored).
//   same_pixels A.bmp B.bmp
#include <cstdio>
#include <exception>

#include "Bitmap.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_pixels A.bmp B.bmp\n");
        return 2;
    }
    try {
        TBitmap a, b;
        a.LoadFromFile(argv[1]);
        b.LoadFromFile(argv[2]);
        if (a.Width() != b.Width() || a.Height() != b.Height()) {
            std::fprintf(stderr, "%s: %dx%d, %s: %dx%d\n", argv[1], a.Width(), a.Height(), argv[2], b.Width(),
                         b.Height());
            return 1;
        }
        for (int32_t y = 0; y < a.Height(); ++y)
            for (int32_t x = 0; x < a.Width(); ++x)
                if ((a.Pixel(x, y) ^ b.Pixel(x, y)) & 0xFFFFFF) {
                    std::fprintf(stderr, "pixel %d,%d differs: %06X %06X\n", x, y, a.Pixel(x, y) & 0xFFFFFF,
                                 b.Pixel(x, y) & 0xFFFFFF);
                    return 1;
                }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
