#include "RunTimeErrors.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "WideNames.h"

std::string RuntimeErrorText(int error, unsigned address) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %d at %08X", error, address);
    return text;
}

void RuntimeErrorExit(int error, unsigned address) {
    MessageBoxW(nullptr, Wide(RuntimeErrorText(error, address)).c_str(), L"Error", MB_OK);
    std::exit(error);
}
