// The remembered folder against Wine's real registry. The key is removed
// before and after every test: the prefix is shared by the whole test run.
// Texts are UTF-8 in the program and UTF-16 in the registry.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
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

std::string BytesOf(const std::u16string& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
}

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

// Stores a value as an ANSI program writes it (the text types from code page
// 1252), as earlier versions of this program did.
void PutValue(const char* name, DWORD type, const std::string& bytes) {
    ScopedRegKey key = CreateKey();
    ASSERT_EQ(RegSetValueExA(key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// Stores exactly these bytes, as the registry keeps them.
void PutRawValue(const wchar_t* name, DWORD type, const std::string& bytes) {
    ScopedRegKey key = CreateKey();
    ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// The value as the registry keeps it, byte for byte (texts in UTF-16), or as
// an ANSI program reads it (texts in code page 1252).
std::optional<RawValue> ReadRaw(const char* name, bool asAnsiProgram = false) {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return std::nullopt;
    RawValue value;
    std::string buffer(4096, '\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    const auto data = reinterpret_cast<BYTE*>(buffer.data());
    const std::wstring wideName(name, name + std::strlen(name));
    const LSTATUS status = asAnsiProgram
                               ? RegQueryValueExA(key.Get(), name, nullptr, &value.type, data, &size)
                               : RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &value.type, data, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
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
    const struct {
        std::string text;      // UTF-8, as the folder field gives it
        std::u16string units;  // what the registry must hold, before the NUL
    } cases[] = {
        {"C:\\frames\\", u"C:\\frames\\"},
        {"C:\\frames", u"C:\\frames"},
        {"", u""},
        {"\\", u"\\"},
        {"Z:\\tmp\\two  spaces \\", u"Z:\\tmp\\two  spaces \\"},
        {"C:\\Bilder\\\u00E4\u00F6\u00FC\u00DF", u"C:\\Bilder\\\u00E4\u00F6\u00FC\u00DF"},
        // Outside code page 1252 (Кадры 田中): the ANSI functions made "?" of each.
        {"Z:\\tmp\\\u041A\u0430\u0434\u0440\u044B \u7530\u4E2D\\",
         u"Z:\\tmp\\\u041A\u0430\u0434\u0440\u044B \u7530\u4E2D\\"},
        {"C:\\\U0001F600\\", u"C:\\\U0001F600\\"},  // two units
        // A lone surrogate, as a folder name on NTFS may hold one.
        {"C:\\a\xED\xA0\x80"
         "b\\",
         std::u16string(u"C:\\a") + char16_t{0xD800} + u"b\\"},
    };
    for (const auto& c : cases) {
        SaveFolderSetting(c.text);
        std::optional<RawValue> raw = ReadRaw("Path");
        ASSERT_TRUE(raw.has_value()) << c.text;
        EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ)) << c.text;
        EXPECT_EQ(raw->bytes, BytesOf(c.units + u'\0')) << c.text;
        EXPECT_EQ(LoadFolderSetting(), c.text);
    }
}

TEST_F(FolderSettingTest, AnAnsiProgramReadsANameInsideTheCodePageAsBefore) {
    SaveFolderSetting("C:\\Bilder\\\u00E4\u00F6\u00FC\u00DF\\");
    std::optional<RawValue> raw = ReadRaw("Path", true);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->bytes, std::string("C:\\Bilder\\\xE4\xF6\xFC\xDF\\\0", 16));
}

TEST_F(FolderSettingTest, LoadsUtf16DataAsTheRegistryKeepsIt) {
    const struct {
        const char* what;
        DWORD type;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"a name outside the code page", REG_SZ, BytesOf(u"Z:\\\u041A\u0430\u0434\u0440\u044B \u7530\u4E2D\\"),
         "Z:\\\u041A\u0430\u0434\u0440\u044B \u7530\u4E2D\\"},
        {"NUL inside", REG_SZ, BytesOf(std::u16string(u"C:\\\u7530\0D:\\\0", 7)), "C:\\\u7530"},
        {"unexpanded, outside the code page", REG_EXPAND_SZ, BytesOf(u"%TEMP%\\\u7530"), "%TEMP%\\\u7530"},
        {"an odd last byte", REG_SZ, BytesOf(u"C:\\") + 'x', "C:\\"},
        {"one byte", REG_SZ, "x", ""},
    };
    for (const auto& c : cases) {
        PutRawValue(L"Path", c.type, c.bytes);
        EXPECT_EQ(LoadFolderSetting(), c.text) << c.what;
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
    EXPECT_EQ(raw->bytes, BytesOf(u"C:\\kept\\" + std::u16string(1, u'\0')));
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
