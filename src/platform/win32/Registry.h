// TRegistry: a small per-user registry class. It holds at most one open key,
// closed when the object goes; every key is opened asking for the access
// given at construction (full access unless told otherwise). Names and texts
// are UTF-8 here and UTF-16 in the registry, whatever the code page.
#pragma once

#include <windows.h>

#include <string>

#include "ScopedWin.h"

class TRegistry {
public:
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER, REGSAM access = KEY_ALL_ACCESS);

    // Opens `key`, counted from the root; a leading "\" is allowed and means
    // the same. With canCreate the key and its missing parents are created
    // (non-volatile). False when it cannot be opened with the access asked.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey() { FKey.Close(); }

    struct DataInfo {
        DWORD Type = REG_NONE;
        DWORD Size = 0;
    };
    // The type and byte size of a value of the open key; false when there is
    // no such value (or no key is open).
    bool GetDataInfo(const std::string& name, DataInfo& info) const;

    // Reads exactly data.size() bytes of the value into data and returns its
    // type; data is cut to the bytes the value really had (a text's bytes
    // are its UTF-16 units). A failed read
    // (the value grew meanwhile, the key went away) throws ERegistryException
    // "Failed to get data for '<name>'".
    DWORD ReadData(const std::string& name, std::string& data) const;

    // A text value: "" when the value is missing or its data empty (whatever
    // its type); REG_SZ and REG_EXPAND_SZ up to the first NUL, unexpanded;
    // any other type throws "Invalid data type for '<name>'".
    std::string ReadString(const std::string& name) const;

    // Writes text + NUL as REG_SZ in UTF-16, replacing any earlier value of
    // any type.
    // A failed write throws "Failed to set data for '<name>'".
    void WriteString(const std::string& name, const std::string& text) const;

private:
    HKEY FRoot;
    REGSAM FAccess;
    ScopedRegKey FKey;
};
