// Reads a shortcut (.lnk) as Windows' shell reads it and prints it for
// installer_tests.sh:   olv_link_probe FILE
//   target PATH        the file it starts
//   arguments TEXT     its command line arguments
//   workdir PATH       the folder it starts in
// Exit code 1 when the file cannot be read as a shortcut.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 1) return {};
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), size);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

int Probe(const char* file) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return 1;
    IPersistFile* persist = nullptr;
    int code = 1;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        wchar_t text[MAX_PATH * 2] = {};
        // The path as stored, not one searched for should it be gone.
        if (SUCCEEDED(persist->Load(Wide(file).c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) {
            std::printf("target %s\n", Utf8(text).c_str());
            text[0] = L'\0';
            link->GetArguments(text, MAX_PATH * 2);
            std::printf("arguments %s\n", Utf8(text).c_str());
            text[0] = L'\0';
            link->GetWorkingDirectory(text, MAX_PATH * 2);
            std::printf("workdir %s\n", Utf8(text).c_str());
            code = 0;
        }
        persist->Release();
    }
    link->Release();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: olv_link_probe FILE\n");
        return 2;
    }
    if (FAILED(CoInitialize(nullptr))) return 1;
    const int code = Probe(argv[1]);
    CoUninitialize();
    return code;
}
