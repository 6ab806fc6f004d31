// What a spin field accepts and how it steps, apart from any window.
#pragma once

#include <cstdint>
#include <string>

// A typed character (a UTF-16 unit) is kept when it is a digit 0 to 9, "+",
// "-", the regional decimal separator, or a control character other than
// Enter. Digits of other scripts are no digits here.
bool SpinAcceptsChar(wchar_t typed, wchar_t decimalSeparator);

// The value of a spin field: its text read as an integer text, else 0.
int32_t SpinValue(const std::string& text);

// The text after one step of `delta` from the field's value. The value has
// no bounds; past the 32-bit range it wraps like the platform's integers.
std::string SpinSteppedText(const std::string& text, int32_t delta);
