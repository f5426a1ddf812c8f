#include "core/utf16.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(Utf16Test, DecodesPairsAndReplacesUnpairedSurrogates) {
  struct Case {
    std::vector<uint16_t> units;
    std::string text;
  };
  const Case cases[] = {
      {{0x0041, 0x00E9, 0x20AC}, "A\u00e9\u20ac"},
      {{0xD83D, 0xDE00}, "\U0001F600"},
      {{0xD83D, 0x0041}, "\uFFFDA"},
      {{0xDE00, 0xD83D}, "\uFFFD\uFFFD"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf16_lossy(c.units), c.text);
}

// A file's bytes are UTF-16 by a byte-order mark, or by NULs on one side of every ASCII
// character; anything else is no UTF-16, and text with a stray NUL stays the UTF-8 it is.
TEST(Utf16Test, AFileIsReadAsUtf16ByItsMarkOrByItsNuls) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"\xFF\xFE"
       "a\0=\0\xA0\0"s,
       "a=\u00a0"},
      {"\xFE\xFF"
       "\0a\0=\x4E\x2D"s,
       "a=\u4e2d"},
      {"k\0e\0y\0 \0=\0 \0\"\0\x2D\x4E\"\0"s, "key = \"\u4e2d\""},
      {"\0k\0e\0y"s, "key"},
      {"\xFF\xFE"
       "a\0\x3D\xD8"s,
       "a\uFFFD"},  // an unpaired surrogate
      {"key = 1\n", std::nullopt},
      {"\xEF\xBB\xBFkey = 1\n", std::nullopt},
      {"a\0b\0c"s, std::nullopt},          // odd length
      {"ab\0\0cd"s, std::nullopt},         // U+0000
      {"key = \"a\0\"\n"s, std::nullopt},  // one NUL in UTF-8 text
      {"a\0\0b"s, std::nullopt},           // NULs on both sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(utf16_file_text(c.bytes), c.text);
  }
  EXPECT_EQ(file_text("\xFF\xFEk\0"s).text, "k");
  EXPECT_FALSE(file_text("\xFF\xFEk\0"s).utf8);
  EXPECT_TRUE(file_text("k = \"\u00e9\"").utf8);
  EXPECT_EQ(file_text("k\xE9").text, "k\uFFFD");
  EXPECT_FALSE(file_text("k\xE9").utf8);
}

}  // namespace
}  // namespace qo
