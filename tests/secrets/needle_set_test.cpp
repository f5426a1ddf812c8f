#include "secrets/needle_set.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using Ends = std::vector<std::pair<std::size_t, std::size_t>>;

Ends ends_in(const std::vector<std::string>& needles, std::string_view text) {
  Ends found;
  NeedleSet(needles).scan(
      text, [&](std::size_t end, std::size_t length) { found.emplace_back(end, length); });
  return found;
}

TEST(NeedleSetTest, FindsTheLongestNeedleEndingAtEachByte) {
  EXPECT_EQ(ends_in({"he", "she", "his", "hers"}, "ushers"), (Ends{{4, 3}, {6, 4}}));
  // A needle inside another is found through the failure links.
  EXPECT_EQ(ends_in({"abcd", "bc"}, "abcx"), (Ends{{3, 2}}));
  EXPECT_EQ(ends_in({"aa"}, "aaa"), (Ends{{2, 2}, {3, 2}}));
  // Needles that branch after a shared beginning, one inside another's ending.
  EXPECT_EQ(ends_in({"abc", "abd", "bd", "b"}, "abdabcb"),
            (Ends{{2, 1}, {3, 3}, {5, 1}, {6, 3}, {7, 1}}));
  EXPECT_EQ(ends_in({std::string("\xff\x00z", 3)}, std::string_view("\xff\x00z", 3)),
            (Ends{{3, 3}}));
  EXPECT_EQ(ends_in({"key"}, ""), Ends{});
}

}  // namespace
}  // namespace qo
