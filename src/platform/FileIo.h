// Whole-file reading and replacing, with the failure texts the user sees.
// Portable declarations; FileIo_posix.cpp and FileIo_win.cpp implement them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Reads the whole file; others may read it meanwhile but not write it.
// Fails with "Cannot open file "%s". %s" or "Stream read error".
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// Opens the existing file for writing, shared with nobody, without changing
// it, and closes it again. Fails with "Cannot create file "%s". %s" exactly
// where replacing the file would (read-only, in use, no right to write).
void CheckFileWritable(const std::string& path);

// Gives the file the new content in one step: the bytes go to a temporary
// file beside it, which then takes the file's place. On any failure the file
// keeps its old bytes and no temporary file is left behind. A symbolic link
// stays a link and the file it leads to is replaced; a name with hard links
// gets a new file of its own, and its other names keep the old content.
// Fails with "Cannot create file "%s". %s" or "Stream write error".
void ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes);

// The file that ReplaceFileContents replaces for this path: where symbolic
// links lead natively, the path itself on Windows. Two paths with the same
// replaced file are one file.
std::string ReplacedFilePath(const std::string& path);

// The system's text for an error code, without trailing blanks, line breaks
// or periods (FormatMessageA on Windows, strerror elsewhere).
std::string SystemErrorText(int code);

// Test seam: when set, called with the number of bytes about to be written
// to a temporary file; it returns how many of them the "disk" accepts.
using WriteLimitHook = std::function<size_t(size_t requested)>;
void SetWriteLimitHookForTesting(WriteLimitHook hook);

// folder + name, with the name in the letter case that the folder holds it
// in. Windows matches names without regard to case anyway; elsewhere the
// first entry that equals the name ignoring ASCII case is taken.
std::string MatchFileNameCase(const std::string& folder, const std::string& name);

// The path as the operating system wants it. The program's paths use "\" as
// the separator, as Windows does; elsewhere each "\" becomes "/".
std::string NativePath(const std::string& path);
