// TImage: the drawing surface model of the image control. The window paints
// it; a batch run draws into it; tests read it.
#pragma once

#include <cstdint>
#include <functional>

#include "Bitmap.h"

class TImage {
public:
    // The control's own size, stored unchanged.
    int32_t Width = 105;
    int32_t Height = 105;

    // False until the first frame is enlarged: the control shows nothing.
    bool HasPicture = false;
    TBitmap Picture;

    // Called after a batch run changed the control's size or picture.
    std::function<void()> OnChange;

    void Changed() {
        if (OnChange) OnChange();
    }
};
