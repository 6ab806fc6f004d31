// 8-bit text helpers shared by every layer: ASCII-only case folding and the
// one rule by which a text becomes a signed 32-bit integer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Equal length and equal bytes once a-z are mapped to A-Z; nothing else folds.
bool SameText(std::string_view a, std::string_view b);

// The integer text rule: leading spaces (not tabs), one optional sign, then
// decimal digits or a hex number after "$", "x", "X", "0x" or "0X"; nothing
// after the digits. Returns no value when the text is not an integer text.
std::optional<int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt, but fails with "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// Plain decimal: "-" for negatives, no "+", no leading zeros.
std::string IntToStr(int64_t value);
