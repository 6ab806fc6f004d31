// A folder named on the command line: Olvastra.exe "C:\Game\Anims\Walk", as
// a script, the folder verb of Explorer or a folder dropped on the program's
// icon starts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The arguments of a command line after the program's own name, split as
// every Windows program splits them, in UTF-8.
std::vector<std::string> ProgramArguments(const wchar_t* commandLine);

// The folder text (full path, trailing backslash) that the folder field
// starts with when the arguments are one folder that exists; nothing for no
// argument, several, a file or a missing path.
std::optional<std::string> StartFolder(const std::vector<std::string>& arguments);

// StartFolder of this process's own command line.
std::optional<std::string> CommandLineFolder();
