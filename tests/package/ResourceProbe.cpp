// Reads what a program file carries in its resources, as Windows reads it,
// and prints it for package_tests.sh:   olv_resource_probe FILE
//   fixed FILEVERSION PRODUCTVERSION       the numbers, as a.b.c.d
//   string NAME=VALUE                      each string of the version resource
//   manifests ID...                        the names of its manifests
//   icon WIDTHxHEIGHT BITS                 each image of its first icon
//   comctl32 FOLDER                        the folder of the Common Controls its
//                                          manifest brings
//   dpiAware VALUE                         its manifest's DPI setting
//   longPathAware VALUE                    whether its manifest takes paths past
//                                          MAX_PATH
// The last three only for a file with a manifest, each setting only when it
// says one.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Resource ids are numbers or names.
std::string ResourceName(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names) {
    reinterpret_cast<std::vector<std::string>*>(names)->push_back(ResourceName(name));
    return TRUE;
}

std::vector<std::string> NamesOf(HMODULE module, LPCSTR type) {
    std::vector<std::string> names;
    EnumResourceNamesA(module, type, AddName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

int PrintVersion(const char* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (size == 0) {
        std::printf("noversion\n");
        return 0;
    }
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(file, 0, size, data.data())) return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return 1;
    std::printf("fixed %d.%d.%d.%d %d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS));
    // The strings of the file's first language, as Explorer shows them.
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation)
        return 1;
    for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                             "OriginalFilename", "ProductName", "ProductVersion"}) {
        char path[128];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                      name);
        char* value = nullptr;
        if (VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&value), &length) && value)
            std::printf("string %s=%s\n", name, value);
    }
    return 0;
}

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
struct IconGroup {
    WORD reserved, type, count;
    IconGroupEntry entries[1];
};
#pragma pack(pop)

void PrintIcons(HMODULE module) {
    const std::vector<std::string> groups = NamesOf(module, RT_GROUP_ICON);
    if (groups.empty()) return;
    LPCSTR first = groups[0].find_first_not_of("0123456789") == std::string::npos
                       ? MAKEINTRESOURCEA(std::stoi(groups[0]))
                       : groups[0].c_str();
    HRSRC resource = FindResourceA(module, first, RT_GROUP_ICON);
    if (!resource) return;
    const auto* group = static_cast<const IconGroup*>(LockResource(LoadResource(module, resource)));
    for (WORD i = 0; group && i < group->count; ++i) {
        const IconGroupEntry& entry = group->entries[i];
        std::printf("icon %dx%d %d\n", entry.width ? entry.width : 256, entry.height ? entry.height : 256, entry.bits);
    }
}

// Activates the program's manifest as Windows does when it starts it, and
// asks the Common Controls loaded under it for their version.
void PrintManifestEffects(const char* file) {
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = file;
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE) {
        std::printf("manifest unusable: error %lu\n", GetLastError());
        return;
    }
    ULONG_PTR cookie = 0;
    if (ActivateActCtx(context, &cookie)) {
        // Common Controls 6 live in an assembly folder of their own, named
        // by its identity and version, not in the system folder.
        if (HMODULE comctl = LoadLibraryA("comctl32.dll")) {
            char path[MAX_PATH] = {};
            GetModuleFileNameA(comctl, path, MAX_PATH);
            std::string folder = path;
            folder.resize(folder.find_last_of('\\') == std::string::npos ? 0 : folder.find_last_of('\\'));
            std::printf("comctl32 %s\n", folder.substr(folder.find_last_of('\\') + 1).c_str());
        }
        DeactivateActCtx(0, cookie);
    }
    WCHAR value[64] = {};
    SIZE_T written = 0;
    if (QueryActCtxSettingsW(0, context, nullptr, L"dpiAware", value, ARRAYSIZE(value), &written))
        std::printf("dpiAware %ls\n", value);
    if (QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware",
                             value, ARRAYSIZE(value), &written))
        std::printf("longPathAware %ls\n", value);
    ReleaseActCtx(context);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: olv_resource_probe FILE\n");
        return 2;
    }
    const char* file = argv[1];
    if (PrintVersion(file) != 0) {
        std::fprintf(stderr, "cannot read the version resource of %s\n", file);
        return 1;
    }
    HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", file, GetLastError());
        return 1;
    }
    const std::vector<std::string> manifests = NamesOf(module, RT_MANIFEST);
    std::printf("manifests");
    for (const std::string& name : manifests) std::printf(" %s", name.c_str());
    std::printf("\n");
    PrintIcons(module);
    FreeLibrary(module);
    if (!manifests.empty()) PrintManifestEffects(file);
    return 0;
}
