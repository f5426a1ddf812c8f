#include "core/utf16.h"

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

}  // namespace
}  // namespace qo
