// The session log beside the test program, and the two early failure paths
// of a real program start (run in a probe program, its boxes read and closed
// from here).
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "CommonTools.h"
#include "Exceptions.h"
#include "ModuleFileName.h"
#include "ScopedWin.h"
#include "SessionLog.h"
#include "TempDir.h"
#include "WideNames.h"

namespace {

const std::string kOwnLog = ModuleFileName() + ".log";
const std::string kProbe = ProgramBeside("olv_startup_probe");
const std::string kProbeLog = kProbe + ".log";

std::string ShortDateToday() {
    wchar_t date[128];
    int length = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128);
    return length > 0 ? Narrow(date) : std::string("<no date>");
}

// A file's bytes, by a name of any script.
std::string ReadFileBytes(const std::string& path) {
    AutoCloseHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return "<cannot open " + path + ">";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
}

// Expects the log to hold exactly "Session Startet: " + date + CR LF, where
// the date may be the one of before or after the write (midnight).
void ExpectLogLine(const std::string& path, const std::string& before, const std::string& after) {
    const std::string content = ReadFileBytes(path);
    const std::string lineBefore = "Session Startet: " + before + "\r\n";
    const std::string lineAfter = "Session Startet: " + after + "\r\n";
    EXPECT_TRUE(content == lineBefore || content == lineAfter) << "log holds '" << content << "'";
}

class ShortDatePattern {
public:
    explicit ShortDatePattern(const std::string& pattern) {
        wchar_t old[80] = {};
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, old, 80);
        FOld = old;
        FSet = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, Wide(pattern).c_str()) != FALSE;
    }
    ~ShortDatePattern() {
        if (FSet) SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, FOld.c_str());
    }
    bool Set() const { return FSet; }

private:
    std::wstring FOld;
    bool FSet = false;
};

void RemoveFileOrFolder(const std::string& path) {
    DeleteFileW(Wide(path).c_str());
    RemoveDirectoryW(Wide(path).c_str());
}

class SessionLogTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        for (const std::string& path : {kOwnLog, kProbeLog}) RemoveFileOrFolder(path);
    }
};

}  // namespace

TEST_F(SessionLogTest, WritesOneLineAnewAtEveryConstruction) {
    WriteText(kOwnLog, "an older and much longer log of an earlier start\r\nwith a second line\r\n");
    for (int start = 1; start <= 2; ++start) {
        const std::string before = ShortDateToday();
        Tdebug log;
        ExpectLogLine(kOwnLog, before, ShortDateToday());
    }
}

TEST_F(SessionLogTest, FollowsTheUsersShortDatePattern) {
    SYSTEMTIME today;
    GetLocalTime(&today);
    char dotted[32], barred[32], japanese[32];
    std::snprintf(dotted, sizeof dotted, "%02u.%02u.%04u", today.wDay, today.wMonth, today.wYear);
    std::snprintf(barred, sizeof barred, "%04u|%u|%u", today.wYear, today.wMonth, today.wDay);
    // 年 月 日, outside the code page: the line holds them in UTF-8.
    std::snprintf(japanese, sizeof japanese, "%04u\u5E74%u\u6708%u\u65E5", today.wYear, today.wMonth, today.wDay);
    const struct {
        std::string pattern;
        std::string date;
    } cases[] = {{"dd.MM.yyyy", dotted}, {"yyyy|M|d", barred}, {"yyyy\u5E74M\u6708d\u65E5", japanese}};
    for (const auto& c : cases) {
        ShortDatePattern pattern(c.pattern);
        ASSERT_TRUE(pattern.Set()) << c.pattern;
        Tdebug log;
        ExpectLogLine(kOwnLog, c.date, c.date);
    }
}

TEST_F(SessionLogTest, ALogThatCannotBeCreatedThrows) {
    const struct {
        const char* what;
        std::function<AutoCloseHandle()> block;
    } cases[] = {
        {"the log path is a folder",
         [] {
             CreateDirectoryA(kOwnLog.c_str(), nullptr);
             return AutoCloseHandle();
         }},
        {"the log is held open without sharing",
         [] {
             return AutoCloseHandle(
                 CreateFileA(kOwnLog.c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
         }},
        {"the log is held open by a reader that forbids writing",
         [] {
             return AutoCloseHandle(CreateFileA(kOwnLog.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
         }},
    };
    for (const auto& c : cases) {
        AutoCloseHandle held = c.block();
        unsigned location = 0;
        try {
            Tdebug log;
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const EInOutError& e) {
            location = e.Location();
        }
        EXPECT_EQ(location, static_cast<unsigned>(kLogStepCreate)) << c.what;
        held.Close();
        Clear();
    }
}

namespace {

// What a message box of another process shows.
struct Box {
    HWND window = nullptr;
    std::string caption, text;
    bool hasIcon = false;
    std::vector<std::string> buttons;
};

std::string WindowText(HWND window) {
    wchar_t text[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

BOOL CALLBACK ReadBoxChild(HWND child, LPARAM param) {
    Box& box = *reinterpret_cast<Box*>(param);
    if (!IsWindowVisible(child)) return TRUE;
    const std::string kind = ClassOf(child);
    if (kind == "Button") {
        box.buttons.push_back(WindowText(child));
    } else if (kind == "Static") {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            box.hasIcon = box.hasIcon || SendMessageA(child, STM_GETICON, 0, 0) != 0;
        else if (!WindowText(child).empty())
            box.text = WindowText(child);
    }
    return TRUE;
}

struct BoxSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
    BoxSearch& search = *reinterpret_cast<BoxSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search.process || !IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    search.found = window;
    return FALSE;
}

// Waits up to `limit` for a dialog box of the process to show.
Box WaitForBox(DWORD process, std::chrono::milliseconds limit) {
    Box box;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        BoxSearch search{process, nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            box.window = search.found;
            box.caption = WindowText(search.found);
            EnumChildWindows(search.found, ReadBoxChild, reinterpret_cast<LPARAM>(&box));
            return box;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return box;
}

struct ProbeRun {
    Box box;
    DWORD exitCode = 0xFFFFFFFF;
};

// Runs the probe in `mode`, reads the first box it shows and presses its OK.
ProbeRun RunProbe(const std::string& mode, bool expectBox, const std::string& probe = kProbe) {
    ProbeRun run;
    std::wstring commandLine = Wide("\"" + probe + "\" " + mode);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Wide(probe).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << probe;
        return run;
    }
    AutoCloseHandle processHandle(process.hProcess), threadHandle(process.hThread);
    if (expectBox) {
        run.box = WaitForBox(process.dwProcessId, std::chrono::seconds(60));
        if (run.box.window) PostMessageA(run.box.window, WM_COMMAND, IDOK, 0);
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the probe did not end";
        // A box nobody expected holds it; close whatever it shows.
        Box stray = WaitForBox(process.dwProcessId, std::chrono::seconds(1));
        if (stray.window) PostMessageA(stray.window, WM_COMMAND, IDOK, 0);
        WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    return run;
}

}  // namespace

TEST_F(SessionLogTest, StartUpWritesTheLogAndGoesOnQuietly) {
    const std::string before = ShortDateToday();
    ProbeRun run = RunProbe("startup", false);
    EXPECT_EQ(run.exitCode, 0u);
    ExpectLogLine(kProbeLog, before, ShortDateToday());
}

TEST_F(SessionLogTest, StartUpInAFolderNamedOutsideTheCodePageWritesTheLogBesideIt) {
    // Кадры 田中: each of its letters was "?" to the ANSI functions.
    const TempDir dir;
    const std::string folder = Join(dir.Path(), "\u041A\u0430\u0434\u0440\u044B \u7530\u4E2D");
    ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr)) << folder;
    const std::string probe = folder + "\\olv_startup_probe.exe";
    ASSERT_TRUE(CopyFileW(Wide(kProbe).c_str(), Wide(probe).c_str(), TRUE)) << probe;

    const std::string before = ShortDateToday();
    ProbeRun run = RunProbe("startup", false, probe);
    EXPECT_EQ(run.exitCode, 0u);
    ExpectLogLine(probe + ".log", before, ShortDateToday());
    for (const std::string& path : {probe + ".log", probe, folder}) RemoveFileOrFolder(path);
}

TEST_F(SessionLogTest, StartUpWhoseLogFailsShowsRuntimeError217AndExits) {
    ASSERT_TRUE(CreateDirectoryA(kProbeLog.c_str(), nullptr));
    ProbeRun run = RunProbe("startup", true);
    ASSERT_NE(run.box.window, nullptr) << "no box";
    EXPECT_EQ(run.box.caption, "Error");
    EXPECT_EQ(run.box.text, "Runtime error 217 at 00000002");
    EXPECT_FALSE(run.box.hasIcon);
    EXPECT_EQ(run.box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(run.exitCode, 217u);
}

TEST_F(SessionLogTest, WindowBuildFailureShowsApplicationErrorAndExits1) {
    ProbeRun run = RunProbe("window", true);
    ASSERT_NE(run.box.window, nullptr) << "no box";
    EXPECT_EQ(run.box.caption, "Application Error");
    EXPECT_EQ(run.box.text, "Exception EOutOfResources in module olv_startup_probe.\nOut of system resources.");
    EXPECT_TRUE(run.box.hasIcon);
    EXPECT_EQ(run.box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(run.exitCode, 1u);
}

namespace {

// A copy of the probe in a folder its user may not write, as a program under
// Program Files is for a standard user. Only an unprivileged user is denied
// by file modes, so tests/win32/locked_folder_test.sh prepares it
// and names it here.
std::string LockedProbe() {
    char path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("OLV_LOCKED_PROBE", path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path) : std::string();
}

std::string VirtualStoreLog(const std::string& probe) {
    char local[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local))) return {};
    return std::string(local) + "\\VirtualStore" + probe.substr(2) + ".log";
}

class LockedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        FProbe = LockedProbe();
        if (FProbe.empty())
            GTEST_SKIP() << "needs a folder the user cannot write; tests/win32/locked_folder_test.sh runs it";
        FVirtualLog = VirtualStoreLog(FProbe);
        ASSERT_FALSE(FVirtualLog.empty());
        Clear();
    }
    void TearDown() override {
        if (!FProbe.empty()) Clear();
    }
    void Clear() const {
        DeleteFileA(FVirtualLog.c_str());
        RemoveDirectoryA(FVirtualLog.c_str());
    }

    std::string FProbe, FVirtualLog;
};

}  // namespace

TEST_F(LockedFolderTest, TheLogGoesToTheVirtualStoreAndIsWrittenAnewThere) {
    for (int start = 1; start <= 2; ++start) {
        if (start == 2)
            WriteText(FVirtualLog, "an older and much longer log of an earlier start\r\nwith a second line\r\n");
        const std::string before = ShortDateToday();
        ProbeRun run = RunProbe("startup", false, FProbe);
        EXPECT_EQ(run.exitCode, 0u) << "start " << start;
        ExpectLogLine(FVirtualLog, before, ShortDateToday());
        EXPECT_EQ(GetFileAttributesA((FProbe + ".log").c_str()), INVALID_FILE_ATTRIBUTES) << "a log beside the probe";
    }
}

TEST_F(LockedFolderTest, AVirtualStoreThatFailsTooEndsWithRuntimeError217) {
    // A folder where the log would go: the store's log cannot be created either.
    RunProbe("startup", false, FProbe);
    ASSERT_TRUE(DeleteFileA(FVirtualLog.c_str()));
    ASSERT_TRUE(CreateDirectoryA(FVirtualLog.c_str(), nullptr));
    ProbeRun run = RunProbe("startup", true, FProbe);
    ASSERT_NE(run.box.window, nullptr) << "no box";
    EXPECT_EQ(run.box.caption, "Error");
    EXPECT_EQ(run.box.text, "Runtime error 217 at 00000002");
    EXPECT_EQ(run.exitCode, 217u);
}
