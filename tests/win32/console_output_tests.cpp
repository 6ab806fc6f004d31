// What olvastra-cli writes, as a person at a console and a script reading a
// pipe receive it, for a name outside the code page. The console is a real
// one of the test's own (AllocConsole), read back from its screen buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScopedWin.h"
#include "WideNames.h"

namespace {

// Кадры 田中 and Нет 無い: outside code page 1252, and outside the code page
// of any console.
const std::string kTyped = "\u041A\u0430\u0434\u0440\u044B \u7530\u4E2D";
const std::string kMissingFolderName = "\u041D\u0435\u0442 \u7121\u3044";

// The command, from the test's environment (a Linux path under Wine).
std::string CommandPath() {
    wchar_t path[4096] = {};
    const DWORD length = GetEnvironmentVariableW(L"OLV_CLI", path, 4096);
    if (length == 0 || length >= 4096) return "";
    std::string command = Narrow(path);
    if (!command.empty() && command.front() == '/') {
        for (char& c : command)
            if (c == '/') c = '\\';
        command = "Z:" + command;
    }
    return command;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Starts the command with these standard handles, waits for it and returns
// its exit code.
DWORD RunCommand(const std::string& arguments, HANDLE input, HANDLE output, HANDLE error) {
    DWORD exitCode = 0xFFFFFFFF;
    std::wstring commandLine = Wide(Quoted(CommandPath()) + " " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start the command: error " << GetLastError();
        return exitCode;
    }
    AutoCloseHandle processHandle(process.hProcess), threadHandle(process.hThread);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "the command did not end";
    GetExitCodeProcess(process.hProcess, &exitCode);
    return exitCode;
}

AutoCloseHandle OpenInheritable(const wchar_t* device) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return AutoCloseHandle(CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr));
}

// A console of the test's own, new for each use, whose output code page is
// an OEM one: bytes written to it are read in that code page, not as UTF-8.
class OwnConsole {
public:
    OwnConsole() {
        FreeConsole();
        FMade = AllocConsole() != FALSE;
        if (FMade) SetConsoleOutputCP(kOemCodePage);
        FInput = OpenInheritable(L"CONIN$");
        FOutput = OpenInheritable(L"CONOUT$");
        // Wide enough that no line wraps.
        if (FOutput.Valid()) FWide = SetConsoleScreenBufferSize(FOutput.Get(), {kColumns, 50}) != FALSE;
    }
    ~OwnConsole() {
        FInput.Close();
        FOutput.Close();
        FreeConsole();
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    bool Made() const { return FMade && FInput.Valid() && FOutput.Valid() && FWide; }
    HANDLE Input() const { return FInput.Get(); }
    HANDLE Output() const { return FOutput.Get(); }

    // The screen's lines up to the cursor, without their trailing blanks.
    std::string Screen() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(FOutput.Get(), &info)) return "<no screen>";
        std::string screen;
        for (SHORT row = 0; row < info.dwCursorPosition.Y; ++row) {
            std::wstring line(static_cast<size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(FOutput.Get(), line.data(), static_cast<DWORD>(line.size()), {0, row}, &read);
            line.resize(read);
            line.erase(line.find_last_not_of(L' ') + 1);
            screen += Narrow(line) + "\n";
        }
        return screen;
    }

    static constexpr UINT kOemCodePage = 437;
    static constexpr SHORT kColumns = 400;

private:
    bool FMade = false;
    bool FWide = false;
    AutoCloseHandle FInput, FOutput;
};

// Everything written into a pipe, once the writer has ended.
std::string ReadAll(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
}

std::string MissingFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return Narrow(temp) + kMissingFolderName;
}

struct Case {
    const char* what;
    std::string arguments;
    bool toError;       // what the case shows goes to standard error
    std::string shown;  // the line as a person reads it
    DWORD exitCode;
};

std::vector<Case> Cases() {
    return {
        {"a folder's line on standard output", "--quiet " + Quoted(MissingFolder()), false,
         MissingFolder() + ": No Liste.txt File Found. Aborting. Please enter the correct Folder", 3},
        {"an argument named on standard error", "--dx " + Quoted(kTyped) + " x", true,
         "olvastra-cli: --dx: '" + kTyped + "' is not a valid integer value", 2},
    };
}

}  // namespace

TEST(CommandOutput, AConsoleShowsTheCharactersThemselves) {
    ASSERT_FALSE(CommandPath().empty()) << "OLV_CLI names no command";
    for (const Case& c : Cases()) {
        OwnConsole console;
        ASSERT_TRUE(console.Made()) << "no console of our own: error " << GetLastError();
        ASSERT_EQ(GetConsoleOutputCP(), OwnConsole::kOemCodePage);
        EXPECT_EQ(RunCommand(c.arguments, console.Input(), console.Output(), console.Output()), c.exitCode) << c.what;
        EXPECT_EQ(console.Screen(), c.shown + "\n") << c.what;
        // The user's console keeps its code page.
        EXPECT_EQ(GetConsoleOutputCP(), OwnConsole::kOemCodePage) << c.what;
    }
}

TEST(CommandOutput, APipeGetsUtf8LinesEndedByCrLf) {
    ASSERT_FALSE(CommandPath().empty()) << "OLV_CLI names no command";
    for (const Case& c : Cases()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outputRead = nullptr, outputWrite = nullptr, errorRead = nullptr, errorWrite = nullptr;
        ASSERT_TRUE(CreatePipe(&outputRead, &outputWrite, &inherit, 0));
        ASSERT_TRUE(CreatePipe(&errorRead, &errorWrite, &inherit, 0));
        AutoCloseHandle outputReader(outputRead), outputWriter(outputWrite), errorReader(errorRead),
            errorWriter(errorWrite);
        // Only the child's ends may be inherited, or the pipes never end.
        SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
        const DWORD exitCode = RunCommand(c.arguments, nullptr, outputWrite, errorWrite);
        outputWriter.Close();
        errorWriter.Close();
        const std::string output = ReadAll(outputRead);
        const std::string error = ReadAll(errorRead);
        EXPECT_EQ(exitCode, c.exitCode) << c.what;
        EXPECT_EQ(c.toError ? error : output, c.shown + "\r\n") << c.what;
        EXPECT_EQ(c.toError ? output : error, "") << c.what;
    }
}
