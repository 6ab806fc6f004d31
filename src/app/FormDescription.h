// A form description as data: the window's properties and one row per
// control, in creation order. Positions are in pixels at the design
// resolution and are scaled when the window is built.
#pragma once

#include <span>

enum class ControlKind { Label, Image, SpeedButton, Edit, Button, SpinEdit };

struct DesignRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct ControlDescription {
    ControlKind kind = ControlKind::Label;
    const char* name = "";
    DesignRect bounds;
    const char* text = "";
    int tabOrder = -1;  // -1: the control takes no keyboard focus
};

// A font as designed, scaled to the screen's dots per inch when made.
struct DesignFont {
    const char* name = "";
    int height = 0;  // negative: character height, as in LOGFONT
    int pixelsPerInch = 96;
};

// The font of every window of the program: the main window and its boxes.
inline constexpr DesignFont kProgramFont = {.name = "MS Sans Serif", .height = -11, .pixelsPerInch = 96};

struct FormDescription {
    const char* className = "";
    const char* caption = "";
    int clientWidth = 0;
    int clientHeight = 0;
    DesignFont font;
    int designTextHeight = 13;  // the font's text height when the form was designed
    std::span<const ControlDescription> controls;
};

// Child windows get the control ids kFirstControlId + row index, so that a
// control can be told by its id from outside the program too.
inline constexpr int kFirstControlId = 100;
