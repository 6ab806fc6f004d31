// The integer text rule, its failure message, plain decimal output and the
// ASCII-only comparison of keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "AnsiText.h"
#include "Exceptions.h"

using namespace std::string_literals;

namespace {

struct IntCase {
    std::string text;
    std::optional<int32_t> value;  // nothing: not an integer text
};

const IntCase kIntCases[] = {
    // Decimal, with its range edges and leading zeros.
    {"0", 0},
    {"123", 123},
    {"-0", 0},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"0002147483647", INT32_MAX},
    {"-0002147483648", INT32_MIN},
    {"99999999999999999999", std::nullopt},
    // Leading spaces only; one sign, directly before the digits or prefix.
    {"   42", 42},
    {" -42", -42},
    {"  +$a", 10},
    {"\t42", std::nullopt},
    {"+5", 5},
    {"-5", -5},
    {"+-5", std::nullopt},
    {"--5", std::nullopt},
    {"- 5", std::nullopt},
    // Nothing behind the digits.
    {"42 ", std::nullopt},
    {"42\t", std::nullopt},
    {"4 2", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"12x", std::nullopt},
    {"5\0"s, std::nullopt},
    // Hexadecimal prefixes, digits in either case.
    {"$1A", 26},
    {"$1a", 26},
    {"x1A", 26},
    {"X1a", 26},
    {"0x1A", 26},
    {"0X1a", 26},
    {"-0x10", -16},
    {"$G", std::nullopt},
    {"0x1G", std::nullopt},
    {"$ 1", std::nullopt},
    {"$-1", std::nullopt},
    {"0x-1", std::nullopt},
    {"0x0x1", std::nullopt},
    // Up to eight hex digits after leading zeros, read as signed 32 bits.
    {"$FFFFFFFF", -1},
    {"-$1", -1},
    {"-$FFFFFFFF", 1},
    {"$7FFFFFFF", INT32_MAX},
    {"$80000000", INT32_MIN},
    {"-$80000000", INT32_MIN},
    {"$100000000", std::nullopt},
    {"$000000001", 1},
    {"0x00000000FFFFFFFF", -1},
    {"$0", 0},
    {"$00000000000", 0},
    // Nothing to read.
    {"", std::nullopt},
    {" ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"X", std::nullopt},
    {"0x", std::nullopt},
    {"0X", std::nullopt},
    {"-$", std::nullopt},
    {" +0x", std::nullopt},
};

TEST(IntegerText, TextsAndTheirValues) {
    for (const auto& c : kIntCases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(TryStrToInt(c.text), c.value);
        if (c.value) {
            EXPECT_EQ(StrToInt(c.text), *c.value);
        } else {
            try {
                (void)StrToInt(c.text);
                ADD_FAILURE() << "StrToInt did not fail";
            } catch (const EConvertError& e) {
                // The text appears exactly as given, spaces and all. A message
                // ends at a NUL byte, as the error box would show it.
                if (c.text.find('\0') == std::string::npos) {
                    EXPECT_EQ(e.Message(), "'" + c.text + "' is not a valid integer value");
                }
            }
        }
    }
}

TEST(IntegerText, DecimalOutput) {
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1000000, "1000000"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
        {2147483650LL, "2147483650"},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToStr(c.value), c.text);
}

TEST(SameText, FoldsOnlyAsciiLetters) {
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"centerx", "CENTERX", true},
        {"CenterX", "cENTERx", true},
        {"", "", true},
        {"az", "AZ", true},
        {"centerx", "centerx ", false},
        {"centerx", "center", false},
        {"centerx", "centerz", false},
        // Pairs 32 apart that are not letters must not fold.
        {"@", "`", false},
        {"[", "{", false},
        {"]", "}", false},
        {"^", "~", false},
        // Bytes above 127 never fold, whatever the code page.
        {"\xE4", "\xC4", false},
        {"\xE4", "\xE4", true},
        {"a\0b"s, "A\0B"s, true},
        {"a\0b"s, "a\0c"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
        EXPECT_EQ(SameText(c.a, c.b), c.same);
        EXPECT_EQ(SameText(c.b, c.a), c.same);
    }
}

}  // namespace
