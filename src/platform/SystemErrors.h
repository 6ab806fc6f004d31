// The system's own texts for its error codes.
#pragma once

#include <string>

// The system's text for an error code (FormatMessageA on Windows, strerror
// elsewhere), without trailing blanks and line breaks; without its trailing
// periods too, as the file messages want it, unless the caller keeps them.
enum class ErrorTextEnd { WithoutPeriods, AsTheSystemGivesIt };
std::string SystemErrorText(int code, ErrorTextEnd end = ErrorTextEnd::WithoutPeriods);
