// Move-only owners for the Win32 handles the window program holds, so that
// every handle is released on every path out of its owner's scope.
#pragma once

#include <windows.h>

#include <utility>

// One owner for any handle type with a single release call; `Release` is a
// function object type so the owner stays one pointer wide.
template <typename Handle, typename Release>
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : FHandle(handle) {}
    ~ScopedHandle() { Reset(); }

    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, Handle{})) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            FHandle = std::exchange(other.FHandle, Handle{});
        }
        return *this;
    }

    Handle Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != Handle{}; }
    Handle Detach() { return std::exchange(FHandle, Handle{}); }
    void Reset(Handle handle = Handle{}) {
        if (FHandle) Release{}(FHandle);
        FHandle = handle;
    }

private:
    Handle FHandle{};
};

struct DeleteGdiObject {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct DeleteMemoryDc {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct DestroyWindowHandle {
    void operator()(HWND window) const { DestroyWindow(window); }
};

using ScopedFont = ScopedHandle<HFONT, DeleteGdiObject>;
using ScopedBitmap = ScopedHandle<HBITMAP, DeleteGdiObject>;
using ScopedBrush = ScopedHandle<HBRUSH, DeleteGdiObject>;
using ScopedMemoryDc = ScopedHandle<HDC, DeleteMemoryDc>;
using ScopedWindow = ScopedHandle<HWND, DestroyWindowHandle>;

// GetDC / ReleaseDC pair; nullptr is the screen.
class ScopedGetDc {
public:
    explicit ScopedGetDc(HWND window) : FWindow(window), FDc(GetDC(window)) {}
    ~ScopedGetDc() {
        if (FDc) ReleaseDC(FWindow, FDc);
    }
    ScopedGetDc(const ScopedGetDc&) = delete;
    ScopedGetDc& operator=(const ScopedGetDc&) = delete;
    HDC Get() const { return FDc; }

private:
    HWND FWindow;
    HDC FDc;
};

// BeginPaint / EndPaint pair for WM_PAINT.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND window) : FWindow(window) { FDc = BeginPaint(window, &FPaint); }
    ~ScopedPaint() { EndPaint(FWindow, &FPaint); }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    HDC Get() const { return FDc; }

private:
    HWND FWindow;
    PAINTSTRUCT FPaint{};
    HDC FDc{};
};

// Selects an object into a DC and puts the previous one back at scope end.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : FDc(dc), FPrevious(SelectObject(dc, object)) {}
    ~ScopedSelect() {
        if (FPrevious) SelectObject(FDc, FPrevious);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC FDc;
    HGDIOBJ FPrevious;
};
