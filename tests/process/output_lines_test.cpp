/*
 * Feeds text to a LineSplitter in separate reads, then finishes it, and compares the emitted lines
 * across read boundaries.
 */
#include "process/output_lines.h"

#include <gtest/gtest.h>

namespace qo::process {
namespace {

std::vector<std::string> split(std::initializer_list<std::string_view> chunks,
                               std::size_t max = 64) {
  std::vector<std::string> lines;
  LineSplitter splitter(max);
  auto emit = [&](std::string line) { lines.push_back(std::move(line)); };
  for (auto chunk : chunks) splitter.feed(chunk, emit);
  // Without this a last line lacking a line feed, such as "three" below, would be missing.
  splitter.finish(emit);
  return lines;
}

TEST(LineSplitterTest, LinesSpanReadsAndLoseTheirEnds) {
  EXPECT_EQ(split({"one\r", "\ntw", "o\n\nthree"}),
            (std::vector<std::string>{"one", "two", "", "three"}));
  EXPECT_EQ(split({"a\r\r\n", "\xE2\x82", "\xAC\n"}),
            (std::vector<std::string>{"a", "\xE2\x82\xAC"}));
  EXPECT_TRUE(split({""}).empty());
}

TEST(LineSplitterTest, AnEndlessLineIsHandedOnInBoundedPieces) {
  // With max 4, the two x left over from the first read join two y, and the line feed ends the
  // last y.
  auto lines = split({std::string(10, 'x'), std::string(3, 'y') + "\n"}, 4);
  EXPECT_EQ(lines, (std::vector<std::string>{"xxxx", "xxxx", "xxyy", "y"}));
}

}  // namespace
}  // namespace qo::process
