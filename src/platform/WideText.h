// Names between the program's 8-bit texts and the system's 16-bit ones.
// Inside the program every text is UTF-8; Windows names are UTF-16, which
// may hold a lone surrogate (NTFS takes any 16-bit units). Such a unit is
// carried as its own three-byte sequence (WTF-8), so that every name the
// system gives comes back unchanged when it is given to the system again.
#pragma once

#include <string>
#include <string_view>

// UTF-16 to UTF-8; a lone surrogate keeps its three-byte form.
std::string Utf8FromUtf16(std::u16string_view text);

// UTF-8 to UTF-16; the three-byte form of a lone surrogate gives it back.
// A byte that starts no valid sequence becomes U+FFFD: a text the program
// made itself never holds one.
std::u16string Utf16FromUtf8(std::string_view text);

// True when `text` is UTF-8 throughout (lone surrogates allowed).
bool IsUtf8(std::string_view text);
