// The session log the window writes at every start (Windows only).
#pragma once

#include <string>

#include "Exceptions.h"

// A failed step of the run-time's own text file output (the session log).
// ErrorCode is the system's error code; Location names the failing step and
// becomes the eight digits of the run-time error box.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, unsigned location)
        : Exception("I/O error " + std::to_string(errorCode)), FErrorCode(errorCode), FLocation(location) {}
    int ErrorCode() const { return FErrorCode; }
    unsigned Location() const { return FLocation; }

private:
    int FErrorCode;
    unsigned FLocation;
};

// The session log. Constructing it (re)writes the file <module path>.log
// beside the executable with the one line "Session Startet: " + today's date
// in the user's short date format + CR LF. Where the user may not write
// beside the executable (access denied, as under Program Files for a
// standard user), the log goes to the same path without its drive below
// %LOCALAPPDATA%\VirtualStore. Any failing step throws EInOutError whose
// Location() is one of SessionLogStep.
class Tdebug {
public:
    Tdebug();
    Tdebug(const Tdebug&) = delete;
    Tdebug& operator=(const Tdebug&) = delete;
};

// Where a session log failure happened, shown as the run-time error's address.
enum SessionLogStep : unsigned {
    kLogStepModulePath = 1,
    kLogStepCreate = 2,
    kLogStepDate = 3,
    kLogStepWrite = 4,
    kLogStepClose = 5,
};

// The one session log of the process, set by InitializeCommonTools and
// never released.
extern Tdebug* DebugLog;

// The start-up initialisation of CommonTools, for the program entry to call
// first: writes the session log. When that fails it shows the run-time error
// box "Runtime error 217 at 0000000N" (N the SessionLogStep) and ends the
// process with exit code 217, so the window is never created.
void InitializeCommonTools();
