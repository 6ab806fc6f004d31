// The controls of the window: label, edit field, push button, speed button,
// spin field and image.
#pragma once

#include <string>

#include "Forms.h"
#include "Image.h"

class TLabel : public TControl {
public:
    using TControl::TControl;
    // Sizes itself to its caption at the given top-left corner.
    void Create(HWND parent, HFONT font, const RECT& bounds, int id) override;
};

class TEdit : public TControl {
public:
    using TControl::TControl;
    void Create(HWND parent, HFONT font, const RECT& bounds, int id) override;

    std::string Text() const;
    void SetText(const std::string& text);
    void SelectAll();

    // Arriving other than by a mouse click into the field selects all text.
    void DoEnter() override;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool FMouseDown = false;
};

class TButton : public TControl {
public:
    using TControl::TControl;
    void Create(HWND parent, HFONT font, const RECT& bounds, int id) override;
    bool ClicksOnEnter() const override { return true; }

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A raised button that never takes the focus, showing a 16 x 16 glyph.
class TSpeedButton : public TControl {
public:
    using TControl::TControl;
    void Create(HWND parent, HFONT font, const RECT& bounds, int id) override;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    bool PointerOver() const;
    bool FPressed = false;  // mouse button went down here and is held
    bool FDrawnDown = false;
};

class TSpinEdit;

// The pair of arrow buttons at the right edge of a spin field.
class TSpinButton : public TWinObject {
public:
    explicit TSpinButton(TSpinEdit& edit) : FEdit(edit) {}
    void Create(HWND parent, const RECT& bounds);

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    enum class Arrow { None, Up, Down };
    Arrow ArrowAt(POINT point) const;
    Arrow ArrowUnderPointer() const;
    void Release();
    void Paint(HDC dc);

    TSpinEdit& FEdit;
    Arrow FHeld = Arrow::None;  // the arrow pressed and still held
    Arrow FDrawnDown = Arrow::None;
};

class TSpinEdit : public TEdit {
public:
    TSpinEdit(TForm& owner, const ControlDescription& row) : TEdit(owner, row), FButton(*this) {}
    ~TSpinEdit() override;
    void Create(HWND parent, HFONT font, const RECT& bounds, int id) override;

    // The text read as an integer text, else 0.
    int32_t Value() const;
    // One step up (+1) or down (-1) from the current value.
    void Step(int32_t delta);

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    TSpinButton FButton;
};

// Paints a TImage model: its picture unscaled from the top-left corner, at
// the model's size, clipped by the window.
class TImageControl : public TControl {
public:
    TImageControl(TForm& owner, const ControlDescription& row);
    void Create(HWND parent, HFONT font, const RECT& bounds, int id) override;

    TImage Model;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ModelChanged();
    void Paint(HDC dc);
};
