// The application title: the module's file name without its folder, cut off
// before its first ".", every letter after the first in lower case.
#pragma once

#include <string>

std::string ApplicationTitle(const std::string& moduleFileName);

// The title of the running program, from its own module file name.
std::string ModuleApplicationTitle();
