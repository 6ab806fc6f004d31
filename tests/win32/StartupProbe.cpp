// A tiny program for the session log tests: it runs one of the two early
// failure paths as a real program start would, so its exit code and boxes
// can be checked from outside.
#include <string>

#include "CommonTools.h"
#include "RunTimeErrors.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup") {
        InitializeCommonTools();
        return 0;
    }
    if (mode == "window") ApplicationErrorExit("EWindowError", "The main window could not be built");
    return 3;
}
