// The form description of Form1.
#pragma once

#include "FormDescription.h"

inline constexpr ControlDescription kForm1Controls[] = {
    {.kind = ControlKind::Label, .name = "Label1", .bounds = {16, 72, 51, 13}, .text = "Increase X"},
    {.kind = ControlKind::Label, .name = "Label2", .bounds = {16, 96, 51, 13}, .text = "Increase Y"},
    {.kind = ControlKind::Image, .name = "Image1", .bounds = {168, 64, 105, 105}},
    {.kind = ControlKind::Label,
     .name = "Label3",
     .bounds = {16, 8, 229, 13},
     .text = "Folder with BMP-Files to resize (including liste.txt)"},
    {.kind = ControlKind::SpeedButton, .name = "SpeedButton1", .bounds = {0, 176, 17, 17}},
    {.kind = ControlKind::Edit, .name = "Edit1", .bounds = {16, 32, 233, 21}, .text = "Edit1", .tabOrder = 0},
    {.kind = ControlKind::Button, .name = "Button1", .bounds = {251, 32, 25, 21}, .text = "...", .tabOrder = 1},
    {.kind = ControlKind::Button,
     .name = "Button2",
     .bounds = {40, 144, 107, 25},
     .text = "Start resizing",
     .tabOrder = 2},
    {.kind = ControlKind::SpinEdit, .name = "IncX", .bounds = {77, 68, 41, 22}, .text = "20", .tabOrder = 3},
    {.kind = ControlKind::SpinEdit, .name = "IncY", .bounds = {77, 93, 41, 22}, .text = "20", .tabOrder = 4},
};

inline constexpr FormDescription kForm1 = {
    .className = "TForm1",
    .caption = "Olvastra",
    .clientWidth = 300,
    .clientHeight = 195,
    .font = kProgramFont,
    .designTextHeight = 13,
    .controls = kForm1Controls,
};
