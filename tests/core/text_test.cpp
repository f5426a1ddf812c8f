/*
 * Holds the UTF-8 helpers to one rule: a byte that is no valid UTF-8 is kept as it is and counts
 * as a character of its own. Trimming goes either by Unicode space or by a given set of bytes.
 * Splitting at a separator keeps empty parts, splitting at white space drops them.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace qo::text {
namespace {

using Parts = std::vector<std::string_view>;

TEST(TextTest, TrimsUnicodeSpaceButKeepsInvalidBytes) {
  EXPECT_EQ(trim("\u3000\u00a0 v1.2 \t\r\n"), "v1.2");
  EXPECT_EQ(trim("\xff v \xff"), "\xff v \xff");
  EXPECT_EQ(trim(" \u2028 "), "");
  // The last character read back from the end is the one reading from the start ends with.
  EXPECT_EQ(trim("a\xE2\u3000"), "a\xE2");
  // E2 80 begins U+2028 but lacks its last byte, so it is no space and stays.
  EXPECT_EQ(trim("a \xE2\x80"), "a \xE2\x80");
  EXPECT_EQ(trim("\x80\x80\x80\u2028\t"), "\x80\x80\x80");
  EXPECT_EQ(trim("\u3000\xF0\x9F\x98\x80\u00a0"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(trim_start("  a b "), "a b ");
  EXPECT_EQ(split_whitespace(" a\u3000b\t c "), (Parts{"a", "b", "c"}));
}

TEST(TextTest, TrimsAGivenSetOfBytesOnly) {
  // The no-break space is not in the ASCII set, so trimming from the end stops at it.
  EXPECT_EQ(trim_of(" \t x \u00a0\r\n", kAsciiSpace), "x \u00a0");
  EXPECT_EQ(trim_of("\"C:\\tools\\\"", "\""), "C:\\tools\\");
  EXPECT_EQ(trim_start_of(";;a;b;", ";"), "a;b;");
  EXPECT_EQ(trim_end_of(";;a;b;", ";"), ";;a;b");
  EXPECT_EQ(trim_of(";;;", ";"), "");
}

TEST(TextTest, SplitsKeepEmptyParts) {
  EXPECT_EQ(split("1.2.3", '.'), (Parts{"1", "2", "3"}));
  EXPECT_EQ(split("", '.'), (Parts{""}));
  EXPECT_EQ(split(".a.", '.'), (Parts{"", "a", ""}));
  // The last line end opens no fifth, empty line.
  EXPECT_EQ(lines("a\r\nb\n\nc\n"), (Parts{"a", "b", "", "c"}));
}

// Counted as `chars` lists them, an invalid byte being one character.
TEST(TextTest, CountsCharactersAsTheyAreListed) {
  for (const std::string_view s :
       {"", "abc", "\u00e9t\u00e9", "\xF0\x9F\x98\x80!", "a\xff\xE2\x80"}) {
    const std::size_t listed = chars(s).size();
    EXPECT_EQ(char_count(s), listed) << s;
    EXPECT_TRUE(has_at_least_chars(s, listed)) << s;
    EXPECT_FALSE(has_at_least_chars(s, listed + 1)) << s;
  }
  EXPECT_TRUE(any_char("a\u3000b", [](std::string_view c) { return c == "\u3000"; }));
  EXPECT_FALSE(any_char("ab", [](std::string_view c) { return c.size() > 1; }));
}

}  // namespace
}  // namespace qo::text
