// The desktop's colour depth, which sets the bits per pixel of every frame
// written. Without a screen (native build) it is 32.
#pragma once

int ScreenBitsPerPixel();

// The depth frames are written at for a screen depth: 16, 24 and 32 are
// kept; 8 bits or fewer write 24 so that no colour is lost.
int OutputBitsPerPixel(int screenBitsPerPixel);
