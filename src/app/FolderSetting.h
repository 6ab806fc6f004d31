// The remembered folder: the folder field's text kept from one run to the
// next as the per-user registry value "Path" of key \Software\Quendrix\Olvastra.
#pragma once

#include <string>

// The key, as the registry class takes it: absolute from HKEY_CURRENT_USER.
inline constexpr const char* kFolderSettingKey = "\\Software\\Quendrix\\Olvastra";
inline constexpr const char* kFolderSettingValue = "Path";

// The remembered folder text. "\" when the key is missing or cannot be opened
// with full access; "" when it has no value "Path" or its data is empty.
// Throws ERegistryException for a value that is not text or cannot be read.
std::string LoadFolderSetting();

// Stores `text` unchanged as REG_SZ. A key that cannot be opened or created
// stores nothing, quietly; a failed write throws ERegistryException.
void SaveFolderSetting(const std::string& text);
