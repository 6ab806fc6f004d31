#include "CommandLine.h"

#include <windows.h>

#include <shellapi.h>

#include "CommonTools.h"
#include "FolderSteps.h"
#include "ScopedWin.h"
#include "WideNames.h"

namespace {

// A folder quoted with its trailing backslash, "C:\Walk\", reaches the
// program as C:\Walk" (the backslash escapes the closing quote), and a drive
// root "C:\" as C:". No Windows name holds a quote, so the quote stands for
// that backslash.
std::string UnescapedClosingQuote(std::string argument) {
    if (!argument.empty() && argument.back() == '"') argument.back() = '\\';
    return argument;
}

// The full path of a folder named relative to the current folder, as a
// script may name it; the remembered folder must not depend on where the
// program was started. Nothing when the system cannot make one.
std::optional<std::string> FullPath(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return std::nullopt;
    full.resize(length);
    return Narrow(full);
}

}  // namespace

std::vector<std::string> ProgramArguments(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    // An empty line would give the program's own path as its only entry.
    if (!commandLine || !*commandLine) return arguments;
    int count = 0;
    const Scoped<LPWSTR*, LocalFreer<LPWSTR*>> split(CommandLineToArgvW(commandLine, &count));
    if (!split) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Narrow(split.Get()[i]));
    return arguments;
}

std::optional<std::string> StartFolder(const std::vector<std::string>& arguments) {
    // Several arguments are no folder: a path with spaces given without
    // quotes must not start with the part before its first space.
    if (arguments.size() != 1) return std::nullopt;
    const std::optional<std::string> folder = FullPath(UnescapedClosingQuote(arguments.front()));
    if (!folder || !FolderExists(*folder)) return std::nullopt;
    return AddBackslash(*folder);
}

std::optional<std::string> CommandLineFolder() {
    return StartFolder(ProgramArguments(GetCommandLineW()));
}
