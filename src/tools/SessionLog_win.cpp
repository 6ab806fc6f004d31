#include <windows.h>

#include <string>

#include "CommonTools.h"
#include "Exceptions.h"
#include "ModuleFileName.h"
#include "RunTimeErrors.h"
#include "ScopedWin.h"

Tdebug* DebugLog = nullptr;

namespace {

[[noreturn]] void Fail(SessionLogStep step) {
    throw EInOutError(static_cast<int>(GetLastError()), step);
}

// Today's local date in the user's short date format.
std::string ShortDateToday() {
    int size = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, nullptr, 0);
    if (size <= 0) Fail(kLogStepDate);
    std::string date(static_cast<size_t>(size), '\0');
    size = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date.data(), size);
    if (size <= 0) Fail(kLogStepDate);
    return date.substr(0, date.find('\0'));
}

}  // namespace

Tdebug::Tdebug() {
    const std::string module = ModuleFileName();
    if (module.empty()) Fail(kLogStepModulePath);
    const std::string path = module + ".log";
    // Others may read the log while it is written, nobody may write it.
    AutoCloseHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) Fail(kLogStepCreate);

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
