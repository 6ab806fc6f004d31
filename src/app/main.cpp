#include <windows.h>

// The window comes with the main window work; until then the program starts
// and ends cleanly.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
