// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder as the program takes it, without a trailing separator.
    const std::string& Path() const { return FPath; }
    // The folder text the program forms: Path() + "\".
    std::string Folder() const { return FPath + "\\"; }
    // Where a file of that name in the folder is, in the program's form.
    std::string File(const std::string& name) const { return Folder() + name; }

private:
    std::string FPath;
};

// Plain file helpers for fixtures; they take the program's path form.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void MakeFolder(const std::string& path);
// Names of the entries in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
