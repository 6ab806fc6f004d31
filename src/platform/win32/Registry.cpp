#include "Registry.h"

#include "Exceptions.h"

namespace {

std::string WithoutLeadingBackslash(const std::string& key) {
    return !key.empty() && key.front() == '\\' ? key.substr(1) : key;
}

}  // namespace

TRegistry::TRegistry(HKEY root, REGSAM access) : FRoot(root), FAccess(access) {}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    FKey.Close();
    const std::string subKey = WithoutLeadingBackslash(key);
    // The handle is taken over only on success; on failure it is not a key.
    HKEY opened = nullptr;
    LSTATUS status = canCreate ? RegCreateKeyExA(FRoot, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, FAccess,
                                                 nullptr, &opened, nullptr)
                               : RegOpenKeyExA(FRoot, subKey.c_str(), 0, FAccess, &opened);
    if (status != ERROR_SUCCESS) return false;
    FKey = ScopedRegKey(opened);
    return true;
}

bool TRegistry::GetDataInfo(const std::string& name, DataInfo& info) const {
    if (!FKey) return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(FKey.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    info = {type, size};
    return true;
}

DWORD TRegistry::ReadData(const std::string& name, std::string& data) const {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    LSTATUS status =
        RegQueryValueExA(FKey.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status != ERROR_SUCCESS) throw ERegistryException("Failed to get data for '" + name + "'");
    // For text the size asked for first may exceed what the ANSI read gives.
    if (size < data.size()) data.resize(size);
    return type;
}

std::string TRegistry::ReadString(const std::string& name) const {
    DataInfo info;
    if (!GetDataInfo(name, info) || info.Size == 0) return "";
    std::string data(info.Size, '\0');
    DWORD type = ReadData(name, data);
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("Invalid data type for '" + name + "'");
    return data.substr(0, data.find('\0'));
}

void TRegistry::WriteString(const std::string& name, const std::string& text) const {
    // The text's own bytes and its terminating NUL: length + 1 bytes.
    LSTATUS status =
        FKey ? RegSetValueExA(FKey.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1))
             : ERROR_INVALID_HANDLE;
    if (status != ERROR_SUCCESS) throw ERegistryException("Failed to set data for '" + name + "'");
}
