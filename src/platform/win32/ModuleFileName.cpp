#include "ModuleFileName.h"

#include <windows.h>

#include "WideNames.h"

std::string ModuleFileName() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return "";
        if (length < name.size()) return Narrow(std::wstring_view(name.data(), length));
        name.resize(name.size() * 2);
    }
}
