#include "RunTimeErrors.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

std::string RuntimeErrorText(int error, unsigned address) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %d at %08X", error, address);
    return text;
}

void RuntimeErrorExit(int error, unsigned address) {
    MessageBoxA(nullptr, RuntimeErrorText(error, address).c_str(), "Error", MB_OK);
    std::exit(error);
}
