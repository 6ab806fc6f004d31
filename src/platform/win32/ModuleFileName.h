// The running executable's full path.
#pragma once

#include <string>

// GetModuleFileNameW with a buffer that grows until the whole name fits (a
// truncated name would name another file; a long path may pass MAX_PATH),
// in UTF-8. Empty when the system fails.
std::string ModuleFileName();
