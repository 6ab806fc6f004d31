#include "ChildProcess.h"

#ifdef _WIN32
#include <windows.h>

#include "ModuleFileName.h"
#include "WideNames.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

extern char** environ;
#endif

#include <stdexcept>
#include <string>

#ifdef _WIN32

std::string ProgramBeside(const std::string& name) {
    const std::string self = ModuleFileName();
    return self.substr(0, self.find_last_of("\\/") + 1) + name + ".exe";
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    // Arguments here hold no quotes or trailing backslashes of their own.
    std::string utf8Line = "\"" + program + "\"";
    for (const std::string& argument : arguments) utf8Line += " \"" + argument + "\"";
    std::wstring line = Wide(utf8Line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Under Wine a start now and then fails for a moment after hundreds of
    // others; a second try gets through.
    DWORD error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            error = 0;
            break;
        }
        error = GetLastError();
        Sleep(200);
    }
    if (error != 0) throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

#else

std::string ProgramBeside(const std::string& name) {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0) throw std::runtime_error("cannot find the test executable");
    const std::string self(path, static_cast<size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + name;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif
