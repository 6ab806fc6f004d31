#include "TempDir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "FileIo.h"

namespace fs = std::filesystem;

fs::path FsPath(const std::string& path) {
    // Paths are UTF-8 in the program, as the file layer takes them; on
    // Windows a long one goes whole, as a \\?\ path.
    fs::path native(std::u8string(path.begin(), path.end()));
#ifdef _WIN32
    if (path.size() >= 200 && path.rfind("\\\\?\\", 0) != 0)
        native = fs::path(L"\\\\?\\" + fs::absolute(native).lexically_normal().wstring());
#endif
    return native;
}

std::string FromFsPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path path = fs::temp_directory_path() / ("olvtest-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(path);
    FPath = FromFsPath(path);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::permissions(FsPath(FPath), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(FsPath(FPath), ignored);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write fixture " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void MakeFolder(const std::string& path) {
    fs::create_directories(FsPath(path));
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
#ifdef _WIN32
    // The run-time's folder listing takes no path past MAX_PATH; the file
    // layer's does.
    const auto entries = ListFolder(path);
    if (!entries) throw std::runtime_error("cannot list " + path);
    for (const FolderEntry& entry : *entries) names.push_back(entry.name);
#else
    for (const auto& entry : fs::directory_iterator(FsPath(path))) names.push_back(FromFsPath(entry.path().filename()));
#endif
    std::sort(names.begin(), names.end());
    return names;
}
