#include "Registry.h"

#include <cstring>

#include "Exceptions.h"
#include "WideNames.h"

namespace {

std::string WithoutLeadingBackslash(const std::string& key) {
    return !key.empty() && key.front() == '\\' ? key.substr(1) : key;
}

// A text value's data as the system keeps it: UTF-16 units, of which an odd
// last byte is no part.
std::wstring UnitsOf(const std::string& data) {
    std::wstring units(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
    return units;
}

}  // namespace

TRegistry::TRegistry(HKEY root, REGSAM access) : FRoot(root), FAccess(access) {}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    FKey.Close();
    const std::wstring subKey = Wide(WithoutLeadingBackslash(key));
    // The handle is taken over only on success; on failure it is not a key.
    HKEY opened = nullptr;
    LSTATUS status = canCreate ? RegCreateKeyExW(FRoot, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, FAccess,
                                                 nullptr, &opened, nullptr)
                               : RegOpenKeyExW(FRoot, subKey.c_str(), 0, FAccess, &opened);
    if (status != ERROR_SUCCESS) return false;
    FKey = ScopedRegKey(opened);
    return true;
}

bool TRegistry::GetDataInfo(const std::string& name, DataInfo& info) const {
    if (!FKey) return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(FKey.Get(), Wide(name).c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    info = {type, size};
    return true;
}

DWORD TRegistry::ReadData(const std::string& name, std::string& data) const {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    LSTATUS status =
        RegQueryValueExW(FKey.Get(), Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status != ERROR_SUCCESS) throw ERegistryException("Failed to get data for '" + name + "'");
    if (size < data.size()) data.resize(size);
    return type;
}

std::string TRegistry::ReadString(const std::string& name) const {
    DataInfo info;
    if (!GetDataInfo(name, info) || info.Size == 0) return "";
    std::string data(info.Size, '\0');
    DWORD type = ReadData(name, data);
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("Invalid data type for '" + name + "'");
    const std::wstring text = UnitsOf(data);
    return Narrow(std::wstring_view(text).substr(0, text.find(L'\0')));
}

void TRegistry::WriteString(const std::string& name, const std::string& text) const {
    // The text's UTF-16 units and its terminating NUL.
    const std::wstring units = Wide(text);
    LSTATUS status =
        FKey ? RegSetValueExW(FKey.Get(), Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(units.c_str()),
                              static_cast<DWORD>((units.size() + 1) * sizeof(wchar_t)))
             : ERROR_INVALID_HANDLE;
    if (status != ERROR_SUCCESS) throw ERegistryException("Failed to set data for '" + name + "'");
}
