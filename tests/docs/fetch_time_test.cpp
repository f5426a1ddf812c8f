/*
 * Covers the path of a fetch stamp from text to display: parse_stamp reads digits into seconds,
 * stamp_time turns those into a time point, and format_fetched_at prints it in UTC. Text that is
 * no valid number gives 0, which stamp_time in turn replaces with the current time.
 */
#include "docs/fetch_time.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::docs {
namespace {

TEST(ParseStamp, ReadsDigitsWithAnOptionalPlusAndNothingElse) {
  // UINT64_MAX still parses, while one more overflows to 0 like malformed text. Blanks around the
  // digits are dropped, but a blank between them is not.
  const std::vector<std::pair<std::string, uint64_t>> cases = {
      {"1700000000", 1700000000},
      {"  1700000000\n", 1700000000},
      {"+5", 5},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 0},
      {"-1", 0},
      {"+", 0},
      {"", 0},
      {"12a", 0},
      {"abc", 0},
      {"1 2", 0},
      {"++5", 0},
  };
  for (const auto& [text, stamp] : cases) EXPECT_EQ(parse_stamp(text), stamp) << text;
}

TEST(FetchTimes, FormatWholeSecondsInUtcAndKeepOddStampsInRange) {
  using std::chrono::seconds;
  EXPECT_EQ(format_fetched_at(FetchTime(seconds(1797195025))), "2026-12-13T20:50:25Z");
  EXPECT_EQ(format_fetched_at(FetchTime(seconds(0))), "1970-01-01T00:00:00Z");
  const FetchTime now(seconds(1797195025));
  EXPECT_EQ(format_fetched_at(stamp_time(5, now)), "1970-01-01T00:00:05Z");
  // The last second of the year 262143 is still a date; the next one is past the calendar.
  EXPECT_EQ(format_fetched_at(stamp_time(8210298412799, now)), "262143-12-31T23:59:59Z");
  for (const uint64_t stamp :
       {uint64_t{0}, uint64_t{8210298412800}, uint64_t{185480451504000}, (uint64_t{1} << 63) - 1}) {
    EXPECT_EQ(stamp_time(stamp, now), now) << stamp;
  }
  // From 2^63 upwards the result is the epoch, not now.
  EXPECT_EQ(stamp_time(uint64_t{1} << 63, now).time_since_epoch().count(), 0);
  EXPECT_EQ(stamp_time(UINT64_MAX, now).time_since_epoch().count(), 0);
}

}  // namespace
}  // namespace qo::docs
