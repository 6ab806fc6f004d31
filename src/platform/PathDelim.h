// The separator of the folders in a path, as the system writes it.
#pragma once

#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
#else
// "/" only: here "\" is an ordinary character of a file name.
inline constexpr char kPathDelim = '/';
#endif
