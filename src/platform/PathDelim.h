// The separator of the folders in a path, as the system writes it.
#pragma once

#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
#else
// Not yet "/": the native build still writes paths in the Windows form and
// turns them into native ones in the file layer.
inline constexpr char kPathDelim = '\\';
#endif
