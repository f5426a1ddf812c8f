/*
 * Writes one instant with different fractions of a second as UTC text: the fraction takes 0, 3, 6
 * or 9 digits here, the shortest of these that loses nothing.
 */
#include "core/time.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(TimeTest, WritesTimesAndDurationsAsTheAnswersDo) {
  using namespace std::chrono;
  const sys_days day = year{2024} / 2 / 29;
  auto at = [&](nanoseconds ns) {
    return system_clock::time_point(duration_cast<system_clock::duration>(
        day.time_since_epoch() + hours(23) + minutes(5) + seconds(9) + ns));
  };
  EXPECT_EQ(rfc3339_utc(at(nanoseconds(0))), "2024-02-29T23:05:09+00:00");
  EXPECT_EQ(rfc3339_utc(at(milliseconds(120))), "2024-02-29T23:05:09.120+00:00");
  EXPECT_EQ(rfc3339_utc(at(microseconds(120001))), "2024-02-29T23:05:09.120001+00:00");
  EXPECT_EQ(rfc3339_utc(at(nanoseconds(5))), "2024-02-29T23:05:09.000000005+00:00");
  // 1999.9 milliseconds are cut down to 1999, not rounded to 2000.
  EXPECT_EQ(whole_millis(microseconds(1999900)), 1999u);
}

}  // namespace
}  // namespace qo
