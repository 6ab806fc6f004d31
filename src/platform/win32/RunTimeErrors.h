// The two ways a failure that nobody catches ends the program before its
// window runs. Both show a system message box with no owner and exit.
#pragma once

#include <string>

// "Runtime error " + error + " at " + address as eight upper-case hex digits.
std::string RuntimeErrorText(int error, unsigned address);

// A failure in a unit's start-up initialisation: box "Error", no icon, one
// OK; then the process exits with `error` as its code (static objects
// already built are destroyed in reverse order).
[[noreturn]] void RuntimeErrorExit(int error, unsigned address);

// A failure while the main window is built, before FormCreate: box
// "Application Error" with the stop icon and one OK, reading
// "<kind>: <message>"; then the process exits with code 1.
[[noreturn]] void ApplicationErrorExit(const std::string& kind, const std::string& message);
