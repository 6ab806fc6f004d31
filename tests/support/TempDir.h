// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PathDelim.h"

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder as the program takes it, without a trailing separator.
    const std::string& Path() const { return FPath; }
    // The folder text the program forms: Path() and the system's separator.
    std::string Folder() const { return FPath + kPathDelim; }
    // Where a file of that name in the folder is, in the program's form.
    std::string File(const std::string& name) const { return Folder() + name; }

private:
    std::string FPath;
};

// The names joined by the system's separator: Join(folder, "a.bmp"), or a
// path below a folder, dir.File(Join("store", "real.bmp")).
template <typename... Names>
std::string Join(std::string path, const Names&... names) {
    ((path += kPathDelim, path += names), ...);
    return path;
}

// A path in the program's form (UTF-8) as std::filesystem takes it, and back.
std::filesystem::path FsPath(const std::string& path);
std::string FromFsPath(const std::filesystem::path& path);

// Plain file helpers for fixtures; they take the program's path form.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void MakeFolder(const std::string& path);
// Names of the entries in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& path);
