// How a failure in start-up initialisation ends the program before its
// window exists: a system message box with no owner, then the exit.
#pragma once

#include <string>

// "Runtime error " + error + " at " + address as eight upper-case hex digits.
std::string RuntimeErrorText(int error, unsigned address);

// A failure in a unit's start-up initialisation: box "Error", no icon, one
// OK; then the process exits with `error` as its code (static objects
// already built are destroyed in reverse order).
[[noreturn]] void RuntimeErrorExit(int error, unsigned address);
