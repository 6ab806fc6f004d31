// Program entry: the session log, the application object, the main window
// and its message loop.
#include <windows.h>

#include <ole2.h>

#include "CommonTools.h"
#include "Forms.h"
#include "SessionLog.h"
#include "Unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The session log comes first of all, before the application object and
    // the window exist; a log that cannot be written ends the program here
    // with the run-time error box and exit code 217.
    InitializeCommonTools();

    // Drops on the window and the folder field's suggestions need OLE on
    // this thread; without it the window works without them. It ends after
    // the window, which gives back its drop target first.
    struct OleScope {
        bool initialized = SUCCEEDED(OleInitialize(nullptr));
        ~OleScope() {
            if (initialized) OleUninitialize();
        }
    } ole;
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
