// The integer text rule against a second, plainly written reading of the
// same rule: both must give the same value or both refuse.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "AnsiText.h"
#include "Exceptions.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the whole digit run into a wide number first, then judges it.
std::optional<int32_t> Reference(const std::string& text) {
    std::string rest = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    bool negative = false;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        rest.erase(0, 1);
    }
    bool hex = false;
    if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
        hex = true;
        rest.erase(0, 2);
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        hex = true;
        rest.erase(0, 1);
    }
    if (rest.empty()) return std::nullopt;
    for (char c : rest)
        if (hex ? !IsHexDigit(c) : !IsDigit(c)) return std::nullopt;
    const std::string significant = rest.substr(std::min(rest.find_first_not_of('0'), rest.size()));
    if (hex) {
        if (significant.size() > 8) return std::nullopt;
        const uint32_t bits = significant.empty() ? 0 : static_cast<uint32_t>(std::stoul(significant, nullptr, 16));
        return static_cast<int32_t>(negative ? 0u - bits : bits);
    }
    if (significant.size() > 10) return std::nullopt;
    const long long magnitude = significant.empty() ? 0 : std::stoll(significant);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<int32_t> expected = Reference(text);
    const std::optional<int32_t> actual = TryStrToInt(text);
    if (expected != actual) std::abort();
    try {
        if (StrToInt(text) != *expected) std::abort();
    } catch (const EConvertError& e) {
        if (expected || e.Message() != "'" + text + "' is not a valid integer value") std::abort();
    }
    if (actual && TryStrToInt(IntToStr(*actual)) != actual) std::abort();
    return 0;
}
