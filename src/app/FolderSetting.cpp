#include "FolderSetting.h"

#include "Registry.h"

std::string LoadFolderSetting() {
    TRegistry registry;
    if (!registry.OpenKey(kFolderSettingKey, false)) return "\\";
    return registry.ReadString(kFolderSettingValue);
}

void SaveFolderSetting(const std::string& text) {
    TRegistry registry;
    if (!registry.OpenKey(kFolderSettingKey, true)) return;
    registry.WriteString(kFolderSettingValue, text);
}
