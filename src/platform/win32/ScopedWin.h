// Move-only owners for every Win32 handle the program holds, so that each is
// released on every path out of its owner's scope. One template; a traits
// type per kind of handle says which value means "none" and how a handle is
// released, and whether that release reports a failure.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <utility>

template <typename T, typename Traits>
class Scoped {
public:
    Scoped() = default;
    explicit Scoped(T handle) : FHandle(handle) {}
    ~Scoped() { Close(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    Scoped(Scoped&& other) noexcept : FHandle(other.Detach()) {}
    Scoped& operator=(Scoped&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }

    T Get() const { return FHandle; }
    bool Valid() const { return FHandle != Traits::Invalid(); }
    explicit operator bool() const { return Valid(); }
    T Detach() { return std::exchange(FHandle, Traits::Invalid()); }
    void Reset(T handle = Traits::Invalid()) {
        Close();
        FHandle = handle;
    }
    // For an out-parameter (RegOpenKeyExA, SHGetSpecialFolderLocation);
    // releases any handle held first.
    T* Receive() {
        Close();
        return &FHandle;
    }
    // Releases the handle now. False when the release reported a failure,
    // which matters for CloseHandle of a file being written.
    bool Close() { return !Valid() || Traits::Release(Detach()); }

private:
    T FHandle = Traits::Invalid();
};

struct FileCloser {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Release(HANDLE file) { return CloseHandle(file) != FALSE; }
};
struct FindCloser {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Release(HANDLE find) { return FindClose(find) != FALSE; }
};
struct RegKeyCloser {
    static HKEY Invalid() { return nullptr; }
    static bool Release(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
template <typename GdiObject>
struct GdiObjectDeleter {
    static GdiObject Invalid() { return nullptr; }
    static bool Release(GdiObject object) { return DeleteObject(object) != FALSE; }
};
struct MemoryDcDeleter {
    static HDC Invalid() { return nullptr; }
    static bool Release(HDC dc) { return DeleteDC(dc) != FALSE; }
};
struct WindowDestroyer {
    static HWND Invalid() { return nullptr; }
    static bool Release(HWND window) { return DestroyWindow(window) != FALSE; }
};
// A shell item list belongs to the shell's allocator, which is fetched for
// the purpose and released again; without it the list cannot be given back.
struct PidlFreer {
    static LPITEMIDLIST Invalid() { return nullptr; }
    static bool Release(LPITEMIDLIST pidl) {
        IMalloc* allocator = nullptr;
        if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
        allocator->Free(pidl);
        allocator->Release();
        return true;
    }
};

// Memory the system allocated for the caller with LocalAlloc (the split
// command line of CommandLineToArgvW).
template <typename Pointer>
struct LocalFreer {
    static Pointer Invalid() { return nullptr; }
    static bool Release(Pointer memory) { return LocalFree(memory) == nullptr; }
};

using AutoCloseHandle = Scoped<HANDLE, FileCloser>;
using ScopedFind = Scoped<HANDLE, FindCloser>;
using ScopedRegKey = Scoped<HKEY, RegKeyCloser>;
using ScopedFont = Scoped<HFONT, GdiObjectDeleter<HFONT>>;
using ScopedBitmap = Scoped<HBITMAP, GdiObjectDeleter<HBITMAP>>;
using ScopedBrush = Scoped<HBRUSH, GdiObjectDeleter<HBRUSH>>;
using ScopedMemoryDc = Scoped<HDC, MemoryDcDeleter>;
using ScopedWindow = Scoped<HWND, WindowDestroyer>;
using ScopedPidl = Scoped<LPITEMIDLIST, PidlFreer>;

// Pairs of calls with state of their own, not single handles.

// GetDC / ReleaseDC; nullptr is the screen.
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

// BeginPaint / EndPaint for WM_PAINT.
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
