#include "core/utf16.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A file handed over a piece at a time is the text of the whole file, whatever the pieces cut:
// a character of several bytes, a surrogate pair, a unit of two bytes, a byte that is no UTF-8.
TEST(Utf16Test, AFileReadInPiecesIsTheTextOfTheWholeFile) {
  using namespace std::string_literals;
  const auto repeated = [](std::string_view part) {
    std::string bytes;
    while (bytes.size() < FileTextPieces::kHeadBytes + 1000) bytes += part;
    return bytes;
  };
  const std::vector<std::string> files = {
      repeated("k = \"\u00e9\u4e2d\U0001F600\"\n"),
      repeated("k = \xE9 \xE2\x82 \xF0\x9F\x98\n"),                  // bytes that are no UTF-8
      "\xFF\xFE"s + repeated("k\0=\0\x3D\xD8\x00\xDE\n\0"s),         // a surrogate pair
      "\xFE\xFF"s + repeated("\0k\0=\xD8\x3D\xDE\x00\0\n"s) + "\0",  // an odd last byte
      repeated("k\0=\0\x2D\x4E\n\0"s),                               // no byte-order mark
      "\xFF\xFEk\0"s,                                                // shorter than the head
      "",
  };
  for (const std::string& bytes : files) {
    const std::string whole = file_text(bytes).text;
    for (const std::size_t piece : {1, 3, 4096}) {
      FileTextPieces pieces;
      std::string text;
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        text += pieces.add(std::string_view(bytes).substr(at, piece));
      }
      text += pieces.finish();
      EXPECT_TRUE(text == whole) << "pieces of " << piece << " of "
                                 << testing::PrintToString(bytes.substr(0, 16));
    }
  }
}

}  // namespace
}  // namespace qo
