// CommonTools: the small path and text routines the other parts call.
#pragma once

#include <string>

#include "Exceptions.h"
#include "StringList.h"

// Appends the system's separator (kPathDelim: "\" on Windows, "/" elsewhere):
// "" gives the separator alone; a text ending in it stays.
std::string AddBackslash(const std::string& folder);

// Refills `list` with AddBackslash(folder) + name for every entry of that one
// folder (hidden, system and sub-folders included) whose extension equals
// "." + ext (ext trimmed of bytes 0-32, ASCII case folded), in the order the
// file system reports them. A folder that cannot be listed gives an empty
// list, quietly.
void FindFiles(const std::string& folder, TStringList& list, const std::string& ext);

// The extension of a name: from its last "." when that comes after the last
// separator (and on Windows the last ":"), else empty.
std::string ExtractFileExt(const std::string& name);

// "." + ext with bytes 0-32 trimmed from both ends of ext: the suffix that
// FindFiles compares names with.
std::string FrameSuffix(const std::string& ext);

// Replaces the first occurrence of pattern, again and again from the start,
// until none is left. An empty pattern changes nothing.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

// Tabs and braces become spaces; runs of spaces shrink to one. No trimming.
std::string CleanText(const std::string& text);

// Empties `list`, then adds the fields of text (cleaned first when asked)
// cut at every delimiter; the remainder is always the last item.
void SplitText(const std::string& text, char delimiter, TStringList& list, bool clean);

#ifdef _WIN32
// The shell's classic folder browser rooted at a special folder, opened at
// `start` when that is an existing folder. True when the user confirmed a
// folder with a file-system path, which goes to `path`.
bool BrowseForFolder(int root, const std::string& title, std::string& path, const std::string& start);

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
#endif
