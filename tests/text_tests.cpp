// ReplaceAll, CleanText and SplitText: the routines that take a list file
// line apart into its fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonTools.h"
#include "StringList.h"

using namespace std::string_literals;

namespace {

std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
    return items;
}

TEST(ReplaceAll, ReplacesUntilNoneIsLeft) {
    const struct {
        const char* what;
        std::string text, pattern, replacement, result;
    } cases[] = {
        {"every occurrence", "a{b{c", "{", " ", "a b c"},
        {"a run shrinks to one", "a     b", "  ", " ", "a b"},
        {"three spaces give one", "   ", "  ", " ", " "},
        // Each search starts again at the front, so occurrences formed by a
        // replacement and its neighbours go too.
        {"restart from the front", "aaaa", "aa", "a", "a"},
        {"formed across the seam", "aab", "ab", "b", "b"},
        {"letter case counts", "Aa", "a", "b", "Ab"},
        {"no occurrence", "abc", "x", "y", "abc"},
        {"empty pattern changes nothing", "abc", "", "y", "abc"},
        {"empty text", "", "a", "b", ""},
        {"pattern longer than text", "ab", "abc", "x", "ab"},
        {"empty replacement", "x{y{", "{", "", "xy"},
        {"longer replacement", "a:b:c", ":", " - ", "a - b - c"},
        {"NUL is a byte like others", "a\0b\0"s, "\0"s, "-", "a-b-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        ReplaceAll(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.result);
    }
}

TEST(CleanText, TabsAndBracesBecomeSpacesAndRunsShrink) {
    const struct {
        const char* what;
        std::string text, cleaned;
    } cases[] = {
        {"nothing to clean", "centerx:10", "centerx:10"},
        {"braces", "centerx:{10}", "centerx: 10 "},
        {"two tabs", "a\t\tb", "a b"},
        {"only braces", "{}", " "},
        {"only tabs, braces and spaces", " \t{ }\t ", " "},
        {"no trimming", "  key  :  value  ", " key : value "},
        {"tab next to spaces", "a \t b", "a b"},
        {"brace between spaces", "a { b", "a b"},
        {"letter case and colons stay", "CenterX::{A}", "CenterX:: A "},
        {"other control bytes stay", "a\r\v\fb", "a\r\v\fb"},
        {"NUL stays", "a\0\tb"s, "a\0 b"s},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CleanText(c.text), c.cleaned);
    }
}

TEST(SplitText, FieldsAtEachDelimiter) {
    const struct {
        const char* what;
        std::string text;
        char delimiter;
        bool clean;
        std::vector<std::string> items;
    } cases[] = {
        {"key and value", "centerx:110", ':', false, {"centerx", "110"}},
        {"two delimiters in a row", "a::b", ':', false, {"a", "", "b"}},
        {"lone delimiter", ":", ':', false, {"", ""}},
        {"leading delimiter", ":a", ':', false, {"", "a"}},
        {"trailing delimiter", "a:b:", ':', false, {"a", "b", ""}},
        {"no delimiter", "abc", ':', false, {"abc"}},
        {"empty text", "", ':', false, {""}},
        {"empty text, cleaned", "", ':', true, {""}},
        {"items are not trimmed", " a : b ", ':', false, {" a ", " b "}},
        {"other delimiter", "a,b:c", ',', false, {"a", "b:c"}},
        {"cleaned first", "centerx :\t5", ':', true, {"centerx ", " 5"}},
        {"not cleaned", "centerx :\t5", ':', false, {"centerx ", "\t5"}},
        {"braces cleaned around fields", "{a}\t:\t{b}", ':', true, {" a ", " b "}},
        // Delimiters are counted after cleaning.
        {"space delimiter, cleaned", "a  \tb", ' ', true, {"a", "b"}},
        {"space delimiter, not cleaned", "a  b", ' ', false, {"a", "", "b"}},
        {"tab delimiter is cleaned away", "a\tb", '\t', true, {"a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringList list;
        SplitText(c.text, c.delimiter, list, c.clean);
        EXPECT_EQ(Items(list), c.items);
    }
}

TEST(SplitText, EmptiesTheListFirst) {
    TStringList list;
    for (const char* old : {"old 1", "old 2", "old 3"}) list.Add(old);
    SplitText("x", ':', list, true);
    EXPECT_EQ(Items(list), std::vector<std::string>{"x"});
    SplitText("a:b", ':', list, false);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
