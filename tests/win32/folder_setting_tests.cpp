// The remembered folder against Wine's real registry. The key is removed
// before and after every test: the prefix is shared by the whole test run.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Exceptions.h"
#include "FolderSetting.h"
#include "Registry.h"
#include "ScopedWin.h"

namespace {

const char* const kCompanyKey = "Software\\Quendrix";
const char* const kKey = "Software\\Quendrix\\Olvastra";

struct RawValue {
    DWORD type = REG_NONE;
    std::string bytes;
};

bool KeyExists() {
    ScopedRegKey key;
    return RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

ScopedRegKey CreateKey() {
    ScopedRegKey key;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              key.Receive(), nullptr),
              ERROR_SUCCESS);
    return key;
}

void PutValue(const char* name, DWORD type, const std::string& bytes) {
    ScopedRegKey key = CreateKey();
    ASSERT_EQ(RegSetValueExA(key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

std::optional<RawValue> ReadRaw(const char* name) {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return std::nullopt;
    RawValue value;
    std::string buffer(4096, '\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (RegQueryValueExA(key.Get(), name, nullptr, &value.type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.bytes = buffer.substr(0, size);
    return value;
}

// Gives the key a security descriptor in SDDL form.
bool SetKeySecurity(const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    ScopedRegKey key;
    LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, WRITE_DAC, key.Receive());
    if (status == ERROR_SUCCESS) status = RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return status == ERROR_SUCCESS;
}

class FolderSettingTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveKeys(); }
    void TearDown() override {
        if (KeyExists()) SetKeySecurity("D:(A;;KA;;;WD)");
        RemoveKeys();
    }
    static void RemoveKeys() {
        LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, kCompanyKey);
        ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
        ASSERT_FALSE(KeyExists());
    }
};

// The message of the ERegistryException a call throws, or "" when it throws none.
template <typename Call>
std::string RegistryError(Call call) {
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST_F(FolderSettingTest, NoKeyLoadsABackslashAndCreatesNothing) {
    EXPECT_EQ(LoadFolderSetting(), "\\");
    EXPECT_FALSE(KeyExists());
}

TEST_F(FolderSettingTest, KeyWithoutPathLoadsEmptyText) {
    PutValue("Other", REG_SZ, std::string("C:\\elsewhere", 13));
    EXPECT_EQ(LoadFolderSetting(), "");
}

TEST_F(FolderSettingTest, StoresTheTextUnchangedAsRegSzWithItsNul) {
    const std::string texts[] = {
        "C:\\frames\\", "C:\\frames", "", "\\", "Z:\\tmp\\two  spaces \\", "C:\\Bilder\\\xE4\xF6\xFC\xDF",
    };
    for (const std::string& text : texts) {
        SaveFolderSetting(text);
        std::optional<RawValue> raw = ReadRaw("Path");
        ASSERT_TRUE(raw.has_value()) << text;
        EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ)) << text;
        EXPECT_EQ(raw->bytes, text + '\0') << text;
        EXPECT_EQ(LoadFolderSetting(), text);
    }
}

TEST_F(FolderSettingTest, SavingReplacesAValueOfAnotherType) {
    PutValue("Path", REG_DWORD, std::string("\x01\x02\x03\x04", 4));
    SaveFolderSetting("C:\\frames\\");
    std::optional<RawValue> raw = ReadRaw("Path");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(LoadFolderSetting(), "C:\\frames\\");
}

TEST_F(FolderSettingTest, LoadsStoredDataByItsType) {
    const std::string invalidType = "Invalid data type for 'Path'";
    const struct {
        const char* what;
        DWORD type;
        std::string bytes;
        std::string text, error;
    } cases[] = {
        {"text", REG_SZ, std::string("C:\\a\\\0", 6), "C:\\a\\", ""},
        {"text without its NUL", REG_SZ, "C:\\a", "C:\\a", ""},
        {"NUL inside", REG_SZ, std::string("C:\\a\0C:\\b\0", 10), "C:\\a", ""},
        {"unexpanded reference", REG_EXPAND_SZ, std::string("%SystemRoot%\\frames\0", 20), "%SystemRoot%\\frames", ""},
        {"one NUL", REG_SZ, std::string("\0", 1), "", ""},
        {"empty text", REG_SZ, "", "", ""},
        {"empty number", REG_DWORD, "", "", ""},
        {"empty binary", REG_BINARY, "", "", ""},
        {"number", REG_DWORD, std::string("\x2A\0\0\0", 4), "", invalidType},
        {"binary", REG_BINARY, "C:\\", "", invalidType},
        {"text list", REG_MULTI_SZ, std::string("C:\\\0D:\\\0\0", 9), "", invalidType},
    };
    for (const auto& c : cases) {
        PutValue("Path", c.type, c.bytes);
        std::string loaded = "unchanged";
        EXPECT_EQ(RegistryError([&] { loaded = LoadFolderSetting(); }), c.error) << c.what;
        EXPECT_EQ(loaded, c.error.empty() ? c.text : "unchanged") << c.what;
    }
}

TEST_F(FolderSettingTest, KeyWithoutFullAccessLoadsBackslashAndStoresNothing) {
    PutValue("Path", REG_SZ, std::string("C:\\kept\\\0", 9));
    // Everyone may read the key, nobody may change it.
    ASSERT_TRUE(SetKeySecurity("D:(A;;KR;;;WD)"));
    ScopedRegKey probe;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, probe.Receive()) == ERROR_SUCCESS)
        GTEST_SKIP() << "this Wine grants full access to a key whose DACL allows only reading";

    EXPECT_EQ(LoadFolderSetting(), "\\");
    EXPECT_EQ(RegistryError([] { SaveFolderSetting("C:\\new\\"); }), "");
    std::optional<RawValue> raw = ReadRaw("Path");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->bytes, std::string("C:\\kept\\\0", 9));
}

TEST_F(FolderSettingTest, ReadOfAValueThatGrewMeanwhileFails) {
    PutValue("Path", REG_SZ, std::string("C:\\\0", 4));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Quendrix\\Olvastra", false));
    TRegistry::DataInfo info;
    ASSERT_TRUE(registry.GetDataInfo("Path", info));
    PutValue("Path", REG_SZ, std::string("C:\\a much longer folder\\\0", 25));

    std::string data(info.Size, '\0');
    EXPECT_EQ(RegistryError([&] { registry.ReadData("Path", data); }), "Failed to get data for 'Path'");
}

TEST_F(FolderSettingTest, WriteIntoADeletedKeyFails) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Quendrix\\Olvastra", true));
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, kCompanyKey), ERROR_SUCCESS);
    EXPECT_EQ(RegistryError([&] { registry.WriteString("Path", "C:\\frames\\"); }), "Failed to set data for 'Path'");
}
