/*
 * Checks the text functions of String against fixed results, mostly at the edges: overflow, empty
 * text, bytes above 127 and zero bytes inside a text. Texts count as bytes, not characters, so a
 * letter of two UTF-8 bytes has length 2. The tests share no changing state, and the longer ones
 * loop over rows whose trace names the one that failed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

using Orvane::String;

namespace
{
    struct IntCase
    {
        std::string text;
        int expected;
    };

    struct TextCase
    {
        // The result is computed while the table is built, so the calls have all run before the
        // first row is compared.
        const char* name;
        std::string result;
        std::string expected;
    };

    struct SplitCase
    {
        std::string text;
        std::string separator;
        std::vector<std::string> expected;
    };

    const std::string tab = "\t";
}

TEST(String, IntReadsDecimalAndLowerCaseHexAndClamps)
{
    // Only a small "0x" selects hex; "0X1F" is read as decimal and stops at the X. One prefix is
    // taken, so "0x0x1F" ends after its second 0. A sign may follow the prefix: "0x-10" is -16.
    // "0xFFFFFFFF" is 4294967295 and is clamped, not wrapped to -1. The byte A0 is not skipped as
    // a blank. Its literal is split because a hex escape swallows every hex digit after it, the 5
    // included.
    const std::vector<IntCase> cases = {
        {"0x1F", 31},
        {"0X1F", 0},
        {"  -7", -7},
        {"\t\n+42", 42},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"0x", 0},
        {"0x0x1F", 0},
        {"0xff", 255},
        {"0x-10", -16},
        {"0xFFFFFFFF", INT_MAX},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
        {"\xA0" "5", 0},
    };
    for (const IntCase& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(String::Int(c.text), c.expected);
    }
}

TEST(String, FloatFollowsStrtodAndNarrows)
{
    EXPECT_FLOAT_EQ(String::Float("1e3"), 1000.0f);
    EXPECT_FLOAT_EQ(String::Float("  -2.5xyz"), -2.5f);
    EXPECT_FLOAT_EQ(String::Float(".5"), 0.5f);
    EXPECT_EQ(String::Float("x"), 0.0f);
    EXPECT_EQ(String::Float(""), 0.0f);
    // 1e300 fits a double but no float, so narrowing gives infinity and not the largest float.
    EXPECT_TRUE(std::isinf(String::Float("1e300")));
    EXPECT_TRUE(std::isinf(String::Float("-1e300")));
}

TEST(String, ULongReadsFullRangeAndSaturates)
{
    EXPECT_EQ(String::ULong("76561198012345678"), 76561198012345678ull);
    EXPECT_EQ(String::ULong("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(String::ULong("18446744073709551616"), UINT64_MAX);
    EXPECT_EQ(String::ULong("123456789012345678901234"), UINT64_MAX);
    EXPECT_EQ(String::ULong("  42z"), 42u);
    // Not saturation as above: the minus negates 1 in unsigned arithmetic, which wraps to the top
    // value.
    EXPECT_EQ(String::ULong("-1"), UINT64_MAX);
    EXPECT_EQ(String::ULong("nothing"), 0u);
    // "0x" is dropped and the rest is still decimal, as Steam ids are written.
    EXPECT_EQ(String::ULong("0x10"), 10u);
    EXPECT_EQ(String::ULong("0x76561197960287930"), 76561197960287930ull);
    // With "0x" dropped, "ff" holds no decimal digit.
    EXPECT_EQ(String::ULong("0xff"), 0u);

    EXPECT_EQ(String::ULongToString(0), "0");
    EXPECT_EQ(String::ULongToString(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(String::ULong(String::ULongToString(1234567890123ull)), 1234567890123ull);
}

TEST(String, AscAndChrWorkOnBytes)
{
    EXPECT_EQ(String::Asc("A"), 65);
    EXPECT_EQ(String::Asc(""), 0);
    // Only the first byte counts, and as a signed one: 0xE9 is 233, and 233 - 256 = -23.
    EXPECT_EQ(String::Asc("\xE9" "t\xE9"), -23);
    EXPECT_EQ(String::Chr(65), "A");
    // Only the low byte is kept: 321 - 256 = 65.
    EXPECT_EQ(String::Chr(321), "A");
    EXPECT_EQ(String::Chr(-1), "\xFF");
    std::string zero = String::Chr(0);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0], '\0');
}

TEST(String, SubstringsClipToTheText)
{
    // The range is laid out first and clipped afterwards: start -2 with count 3 covers -2, -1 and
    // 0, which leaves "h", while start -5 ends before the text. The rows with INT_MAX need care
    // because start plus count, such as 2 + INT_MAX, does not fit an int.
    const std::vector<TextCase> cases = {
        {"Mid 1 3", String::Mid("hello", 1, 3), "ell"},
        {"Mid past end", String::Mid("hello", 3, 10), "lo"},
        {"Mid at end", String::Mid("hello", 5, 1), ""},
        {"Mid zero count", String::Mid("hello", 1, 0), ""},
        {"Mid negative start", String::Mid("hello", -2, 3), "h"},
        {"Mid negative start before text", String::Mid("hello", -5, 3), ""},
        {"Mid huge count", String::Mid("hello", 2, INT_MAX), "llo"},
        {"Mid huge start", String::Mid("hello", INT_MAX, INT_MAX), ""},
        {"Mid most negative", String::Mid("hello", INT_MIN, INT_MAX), ""},
        {"Left over", String::Left("abc", 5), "abc"},
        {"Left negative", String::Left("abc", -1), ""},
        {"Left 2", String::Left("abc", 2), "ab"},
        {"Right 0", String::Right("abc", 0), ""},
        {"Right 2", String::Right("abcdef", 2), "ef"},
        {"Right over", String::Right("abc", 9), "abc"},
        {"Right empty", String::Right("", 3), ""},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(String, FindAndLength)
{
    EXPECT_EQ(String::Find("hello", "l"), 2);
    EXPECT_EQ(String::Find("hello", "z"), -1);
    EXPECT_EQ(String::Find("hello", ""), 0);
    EXPECT_EQ(String::Find("", "a"), -1);
    // The length 3 is given because a plain literal would end at its zero byte.
    EXPECT_EQ(String::Find(std::string("a\0b", 3), "b"), 2);
    EXPECT_EQ(String::Length(std::string("a\0b", 3)), 3);
    EXPECT_EQ(String::Length("\xC3\xA9"), 2);
}

TEST(String, TrimAndCaseTouchOnlyTheirBytes)
{
    // Case changes touch ASCII letters alone, so the two bytes of the accented capital stay as
    // they are. "@" and "[" are the neighbours of A and Z, where a range check that is off by one
    // would show.
    const std::vector<TextCase> cases = {
        {"Trim", String::Trim(tab + " x y \r\n"), "x y"},
        {"Trim all white", String::Trim(" \t\n\v\f\r"), ""},
        {"Trim keeps high bytes", String::Trim("\xA0x\xA0"), "\xA0x\xA0"},
        {"LTrim", String::LTrim("  a "), "a "},
        {"RTrim", String::RTrim("  a "), "  a"},
        {"Lower UTF-8", String::Lower("\xC3\x89" "BC"), "\xC3\x89" "bc"},
        {"Upper", String::Upper("abc-\xE9z"), "ABC-\xE9Z"},
        {"Lower keeps symbols", String::Lower("[@`{]"), "[@`{]"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(String, ReplaceNeverRescansInsertedText)
{
    EXPECT_EQ(String::Replace("a.b.c", ".", "/"), "a/b/c");
    // Each of the three letters becomes two, which makes six; searching the inserted text again
    // would never end.
    EXPECT_EQ(String::Replace("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(String::Replace("abcabc", "bc", ""), "aa");
    EXPECT_EQ(String::Replace("xyz", "q", "r"), "xyz");
    EXPECT_EQ(String::Replace("xyz", "", "r"), "xyz");
}

TEST(String, SplitTable)
{
    // A separator at the end opens no further piece, so ",," gives two pieces and not three, while
    // one at the start does give an empty first piece. An empty separator splits at runs of
    // blanks, tabs and spaces mixed; a leading run again leaves an empty first piece.
    const std::vector<SplitCase> cases = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {"a--b", "--", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {",,", ",", {"", ""}},
        {"abc", ",", {"abc"}},
        {"x" + tab + "y   z", "", {"x", "y", "z"}},
        {" x y", "", {"", "x", "y"}},
        {"x" + tab + tab + " y", "", {"x", "y"}},
        {"", "", {}},
    };
    for (const SplitCase& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "' on '" + c.separator + "'");
        EXPECT_EQ(String::Split(c.text, c.separator), c.expected);
    }
}

TEST(String, XorRepeatsTheKeyAndRoundTrips)
{
    const std::string text = "0123456789";
    const std::string key = "abc";
    std::string coded = String::XOR(text, key);
    ASSERT_EQ(coded.size(), 10u);
    for (size_t i = 0; i < text.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The key starts over after three bytes, so index 3 is combined with "a" again.
        EXPECT_EQ(coded[i], static_cast<char>(text[i] ^ key[i % 3]));
    }
    EXPECT_EQ(String::XOR(coded, key), text);
    // A byte combined with itself is 0, and these zero bytes must stay part of the text.
    EXPECT_EQ(String::XOR("aa", "a"), std::string(2, '\0'));
    EXPECT_EQ(String::XOR(text, ""), text);
}
