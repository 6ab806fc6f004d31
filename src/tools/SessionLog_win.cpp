#include <shlobj.h>
#include <windows.h>

#include <string>

#include "CommonTools.h"
#include "Exceptions.h"
#include "FolderSteps.h"
#include "ModuleFileName.h"
#include "RunTimeErrors.h"
#include "ScopedWin.h"
#include "SessionLog.h"
#include "WideNames.h"

Tdebug* DebugLog = nullptr;

namespace {

[[noreturn]] void Fail(SessionLogStep step) {
    throw EInOutError(static_cast<int>(GetLastError()), step);
}

// Today's local date in the user's short date format, in UTF-8: a pattern
// may hold characters of any script (年, 月 and 日 of a Japanese one).
std::string ShortDateToday() {
    int size = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, nullptr, 0);
    if (size <= 0) Fail(kLogStepDate);
    std::wstring date(static_cast<size_t>(size), L'\0');
    size = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date.data(), size);
    if (size <= 0) Fail(kLogStepDate);
    return Narrow(date.c_str());
}

HANDLE CreateLog(const std::string& path) {
    // Others may read the log while it is written, nobody may write it.
    return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates every missing folder of `path` up to its last backslash.
bool CreateParentFolders(const std::string& path) {
    for (size_t end = path.find('\\', 3); end != std::string::npos; end = path.find('\\', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!CreateDirectoryW(Wide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

// Where Windows put the files of older programs that a standard user could
// not write beside them (under Program Files): the same path, without its
// drive, below the user's VirtualStore. Empty for a path without a drive.
std::string VirtualStorePath(const std::string& path) {
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return {};
    wchar_t local[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local))) return {};
    return Narrow(local) + "\\VirtualStore" + path.substr(2);
}

// The log beside the program; where the user may not write there, its
// place in the VirtualStore.
HANDLE CreateLogWhereAllowed(const std::string& path) {
    const HANDLE file = CreateLog(path);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    // A folder in the log's place is denied too, but no user could create the log there.
    if (error != ERROR_ACCESS_DENIED || FolderExists(path)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    const std::string virtualPath = VirtualStorePath(path);
    if (virtualPath.empty() || !CreateParentFolders(virtualPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateLog(virtualPath);
}

}  // namespace

Tdebug::Tdebug() {
    const std::string module = ModuleFileName();
    if (module.empty()) Fail(kLogStepModulePath);
    AutoCloseHandle file(CreateLogWhereAllowed(module + ".log"));
    if (!file.Valid()) Fail(kLogStepCreate);

    // The line's bytes are UTF-8: the date comes whole in any script.
    const std::string line = "Session Startet: " + ShortDateToday() + "\r\n";
    DWORD written = 0;
    if (!WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size())
        Fail(kLogStepWrite);
    if (!file.Close()) Fail(kLogStepClose);
}

void InitializeCommonTools() {
    try {
        // Lives until the process ends, as nothing reads or releases it.
        DebugLog = new Tdebug();
    } catch (const EInOutError& error) {
        RuntimeErrorExit(217, error.Location());
    } catch (...) {
        RuntimeErrorExit(217, 0);
    }
}
