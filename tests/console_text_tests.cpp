// The command's console output holds back a character whose bytes have not
// all come yet, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "ConsoleText.h"

TEST(ConsoleText, CompleteUtf8PrefixEndsAfterTheLastWholeCharacter) {
    const struct {
        const char* what;
        std::string text;
        size_t complete;
    } cases[] = {
        {"nothing", "", 0},
        {"ASCII", "Finished\n", 9},
        {"two bytes whole", "\xc3\xbc", 2},
        {"two bytes, one come", "a\xc3", 1},
        {"three bytes whole", "\xe7\x94\xb0", 3},
        {"three bytes, two come", "ab\xe7\x94", 2},
        {"three bytes, one come", "ab\xe7", 2},
        {"four bytes whole", "\xf0\x9f\x98\x80", 4},
        {"four bytes, three come", "\xf0\x9f\x98", 0},
        {"a lone surrogate's form whole", "\xed\xa0\x80", 3},
        {"stray continuation bytes pass", "a\x80\x80", 3},
        {"more continuation bytes than a character has", "\xe7\x94\xb0\x80", 4},
        {"no lead byte", "\xff", 1},
        {"a whole character after a cut one", "\xc3\xe7\x94\xb0", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(CompleteUtf8Prefix(c.text), c.complete) << c.what;
}
