/*
 * Converts clock values to whole milliseconds and to UTC text, working in integers throughout.
 */
#include "core/time.h"

#include <fmt/format.h>

namespace qo {

uint64_t whole_millis(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Clamped before the cast, since a negative count would wrap to a huge unsigned one.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(when.time_since_epoch());
  // Rounds towards the earlier day, so times before 1970 keep a non-negative time of day: -1 ns
  // falls on 1969-12-31 at 23:59:59.999999999.
  const auto day = floor<days>(ns_total);
  const year_month_day ymd{sys_days(day)};
  const hh_mm_ss<nanoseconds> tod{ns_total - day};
  const auto fraction = tod.subseconds().count();
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (fraction != 0) {
    // The coarsest unit that divides evenly wins: 500'000'000 ns gives ".500", 250'000 gives
    // ".000250".
    if (fraction % 1'000'000 == 0) {
      text += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      text += fmt::format(".{:06}", fraction / 1'000);
    } else {
      text += fmt::format(".{:09}", fraction);
    }
  }
  return text + "+00:00";
}

}  // namespace qo
