/*
 * Compares ASCII text without regard to case, and converts between text and 32-bit integers.
 * TryStrToInt skips leading spaces and one sign, chooses hex by its prefix or decimal otherwise,
 * and passes the digits to ParseHex or ParseDecimal. Those return no value on any stray character,
 * and StrToInt turns that into EConvertError.
 */
#include "AnsiText.h"

#include "Exceptions.h"

namespace {

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex: at most eight significant digits; the 32 bits are read as signed.
std::optional<int32_t> ParseHex(std::string_view digits, bool negative) {
    if (digits.empty()) return std::nullopt;
    uint32_t bits = 0;
    int significant = 0;
    for (char c : digits) {
        int v = HexDigitValue(c);
        if (v < 0) return std::nullopt;
        if (significant == 0 && v == 0) continue;  // leading zeros do not count
        // Leading zeros are skipped before counting, so "$000000001" is accepted while nine
        // significant digits fail.
        if (++significant > 8) return std::nullopt;
        bits = (bits << 4) | static_cast<uint32_t>(v);
    }
    // Negating in unsigned arithmetic wraps: "-$1" gives 0xFFFFFFFF, read as -1, and "$80000000"
    // reads as -2147483648.
    uint32_t result = negative ? 0u - bits : bits;
    return static_cast<int32_t>(result);
}

std::optional<int32_t> ParseDecimal(std::string_view digits, bool negative) {
    if (digits.empty()) return std::nullopt;
    // The limit accepts "-2147483648" but rejects "2147483648"; checking after each digit keeps
    // the int64 far from overflow.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view rest = text.substr(i);
    if (!rest.empty() && rest[0] == '$') return ParseHex(rest.substr(1), negative);
    if (!rest.empty() && (rest[0] == 'x' || rest[0] == 'X')) return ParseHex(rest.substr(1), negative);
    // This is tested after the bare "x" form, and a lone "0" falls through to decimal.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        return ParseHex(rest.substr(2), negative);
    return ParseDecimal(rest, negative);
}

int32_t StrToInt(std::string_view text) {
    if (auto value = TryStrToInt(text)) return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}
