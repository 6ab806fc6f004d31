// Inputs the fuzzers found, kept so that the faults they showed stay fixed.
#include <gtest/gtest.h>

#include "AnsiText.h"
#include "Exceptions.h"

// A text with a NUL byte: the message must carry the whole text, not stop
// at the NUL as a C string would.
TEST(FuzzRegression, ConversionMessageKeepsNulBytes) {
    const std::string text(
        "\xff"
        "7\x01\0\0\0",
        6);
    try {
        StrToInt(text);
        FAIL() << "no failure";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
    }
}
