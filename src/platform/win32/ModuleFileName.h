// The running executable's full path.
#pragma once

#include <string>

// GetModuleFileNameA with a buffer that grows until the whole name fits: a
// truncated name would name another file. Empty when the system fails.
std::string ModuleFileName();
