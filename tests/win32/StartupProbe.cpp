// A tiny program for the session log tests: it runs one of the two early
// failure paths as the program entry does, so its exit code and boxes
// can be checked from outside.
#include <string>

#include "CommonTools.h"
#include "Exceptions.h"
#include "Forms.h"
#include "SessionLog.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup") {
        InitializeCommonTools();
        return 0;
    }
    if (mode == "window") {
        // As the program entry does when the main window cannot be built.
        TApplication application;
        application.ShowApplicationError(EOutOfResources());
        return 1;
    }
    return 3;
}
