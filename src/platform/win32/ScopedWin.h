// Move-only owners for the Win32 handles the shell code opens, so that each
// one is released on every path out of the routine that made it.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <utility>

// A file HANDLE from CreateFileA; Close() reports whether CloseHandle worked,
// for writers that must know the data reached the file.
class AutoCloseHandle {
public:
    AutoCloseHandle() = default;
    explicit AutoCloseHandle(HANDLE handle) : FHandle(handle) {}
    ~AutoCloseHandle() { Close(); }
    AutoCloseHandle(AutoCloseHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, INVALID_HANDLE_VALUE)) {}
    AutoCloseHandle& operator=(AutoCloseHandle&& other) noexcept {
        if (this != &other) {
            Close();
            FHandle = std::exchange(other.FHandle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    AutoCloseHandle(const AutoCloseHandle&) = delete;
    AutoCloseHandle& operator=(const AutoCloseHandle&) = delete;

    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
    bool Close() {
        if (!Valid()) return true;
        BOOL closed = CloseHandle(std::exchange(FHandle, INVALID_HANDLE_VALUE));
        return closed != FALSE;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
};

// An open registry key, closed with RegCloseKey.
class ScopedRegKey {
public:
    ScopedRegKey() = default;
    explicit ScopedRegKey(HKEY key) : FKey(key) {}
    ~ScopedRegKey() { Close(); }
    ScopedRegKey(ScopedRegKey&& other) noexcept : FKey(std::exchange(other.FKey, nullptr)) {}
    ScopedRegKey& operator=(ScopedRegKey&& other) noexcept {
        if (this != &other) {
            Close();
            FKey = std::exchange(other.FKey, nullptr);
        }
        return *this;
    }
    ScopedRegKey(const ScopedRegKey&) = delete;
    ScopedRegKey& operator=(const ScopedRegKey&) = delete;

    HKEY Get() const { return FKey; }
    // For the out-parameter of RegOpenKeyExA / RegCreateKeyExA; closes any key held.
    HKEY* Receive() {
        Close();
        return &FKey;
    }
    explicit operator bool() const { return FKey != nullptr; }
    void Close() {
        if (FKey) RegCloseKey(std::exchange(FKey, nullptr));
    }

private:
    HKEY FKey = nullptr;
};

// A reference to the shell's allocator (SHGetMalloc), released when done.
class ScopedShellMalloc {
public:
    // Asks the shell for its allocator; empty when SHGetMalloc fails.
    static ScopedShellMalloc Get() {
        ScopedShellMalloc allocator;
        if (FAILED(SHGetMalloc(&allocator.FMalloc))) allocator.FMalloc = nullptr;
        return allocator;
    }
    ScopedShellMalloc() = default;
    ~ScopedShellMalloc() { Release(); }
    ScopedShellMalloc(ScopedShellMalloc&& other) noexcept : FMalloc(std::exchange(other.FMalloc, nullptr)) {}
    ScopedShellMalloc& operator=(ScopedShellMalloc&& other) noexcept {
        if (this != &other) {
            Release();
            FMalloc = std::exchange(other.FMalloc, nullptr);
        }
        return *this;
    }
    ScopedShellMalloc(const ScopedShellMalloc&) = delete;
    ScopedShellMalloc& operator=(const ScopedShellMalloc&) = delete;

    IMalloc* operator->() const { return FMalloc; }
    explicit operator bool() const { return FMalloc != nullptr; }
    void Release() {
        if (FMalloc) std::exchange(FMalloc, nullptr)->Release();
    }

private:
    IMalloc* FMalloc = nullptr;
};

// A shell item list that belongs to the shell's allocator. It is freed
// through a freshly fetched allocator reference, which is released again.
class ScopedPidl {
public:
    ScopedPidl() = default;
    explicit ScopedPidl(LPITEMIDLIST pidl) : FPidl(pidl) {}
    ~ScopedPidl() { Free(); }
    ScopedPidl(ScopedPidl&& other) noexcept : FPidl(std::exchange(other.FPidl, nullptr)) {}
    ScopedPidl& operator=(ScopedPidl&& other) noexcept {
        if (this != &other) {
            Free();
            FPidl = std::exchange(other.FPidl, nullptr);
        }
        return *this;
    }
    ScopedPidl(const ScopedPidl&) = delete;
    ScopedPidl& operator=(const ScopedPidl&) = delete;

    LPITEMIDLIST Get() const { return FPidl; }
    // For the out-parameter of SHGetSpecialFolderLocation; frees any list held.
    LPITEMIDLIST* Receive() {
        Free();
        return &FPidl;
    }
    explicit operator bool() const { return FPidl != nullptr; }
    void Free() {
        if (!FPidl) return;
        LPITEMIDLIST pidl = std::exchange(FPidl, nullptr);
        // Without the allocator the list cannot be given back; nothing else may free it.
        if (ScopedShellMalloc allocator = ScopedShellMalloc::Get()) allocator->Free(pidl);
    }

private:
    LPITEMIDLIST FPidl = nullptr;
};
