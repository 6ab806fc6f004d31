// Names between UTF-8 and the system's UTF-16: every name the system can
// give comes back unchanged, lone surrogates included.
#include <gtest/gtest.h>

#include <string>

#include "WideText.h"

TEST(WideText, EveryNameComesBackUnchanged) {
    const struct {
        const char* what;
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {"ASCII", u"frame 01.bmp", "frame 01.bmp"},
        {"Latin-1", u"caf\u00e9_\u00fc", "caf\xc3\xa9_\xc3\xbc"},
        {"Cyrillic and CJK", u"\u041a\u0430\u0434\u0440\u044b \u7530\u4e2d",
         "\xd0\x9a\xd0\xb0\xd0\xb4\xd1\x80\xd1\x8b \xe7\x94\xb0\xe4\xb8\xad"},
        {"a pair: an emoji", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"the last code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {"a lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'},
         "a\xed\xa0\x80"
         "b"},
        {"a lone low surrogate at the end", std::u16string{u'a', char16_t(0xDFFF)}, "a\xed\xbf\xbf"},
        {"two surrogates the wrong way round", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
         "\xed\xb0\x80\xed\xa0\x80"},
        {"empty", u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(c.wide), c.utf8) << c.what;
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.wide) << c.what;
        EXPECT_TRUE(IsUtf8(c.utf8)) << c.what;
    }
}

TEST(WideText, BytesThatAreNoUtf8BecomeTheReplacementCharacter) {
    const struct {
        const char* what;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"a code page byte", "caf\xe9", u"caf\uFFFD"},
        {"a sequence cut short", "a\xe7\x94", u"a\uFFFD\uFFFD"},
        {"an overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsUtf8(c.bytes)) << c.what;
        EXPECT_EQ(Utf16FromUtf8(c.bytes), c.wide) << c.what;
    }
}
