// Program entry: the session log, the application object, the main window
// and its message loop.
#include <windows.h>

#include "Forms.h"
#include "Unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // SESSION LOG SEAM: the session log is written here, first of all,
    // before the application object and the window exist. A failure there
    // ends the program before any window is built.

    TApplication application;
    try {
        application.CreateForm(Form1);
    } catch (const std::exception& failure) {
        // Building the window from its description failed: nothing can run.
        application.ShowApplicationError(failure);
        return 1;
    }
    application.Run();
    return 0;
}
