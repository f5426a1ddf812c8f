/*
 * Converts between clock times, the decimal stamps kept beside cached texts and the UTC text form
 * of a fetch time. The calendar arithmetic counts years from 1 March, so a leap day falls at the
 * end of its year. Input that gives no usable time becomes a fallback value instead of an error.
 */
#include "docs/fetch_time.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "core/text.h"

namespace qo::docs {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date, for any 64-bit day count we meet (the
// standard calendar types stop at the year 32767).
CivilDate civil_from_days(int64_t days) {
  // Moves day 0 to 0000-03-01; 146097 days make one era of 400 years. For 1970-01-01, days 0 gives
  // era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year 369 + 1600 + 1.
  days += 719468;
  // Division truncates toward zero, so a negative count is shifted first to round down.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61 and so
  // on.
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The first second of the year 262144: later dates are past the calendar the times are kept in.
const uint64_t kFirstStampPastCalendar =
    static_cast<uint64_t>(days_from_civil(262144, 1, 1)) * kSecondsPerDay;

}  // namespace

uint64_t unix_seconds(std::chrono::system_clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<uint64_t>(since.count());
}

FetchTime fetch_time(std::chrono::system_clock::time_point when) {
  return FetchTime(std::chrono::seconds(unix_seconds(when)));
}

uint64_t parse_stamp(std::string_view text) {
  std::string_view digits = text::trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Only digits are left by now, so what fails here is a value past 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

FetchTime stamp_time(uint64_t stamp, FetchTime now) {
  constexpr uint64_t kFirstOutOfRange = uint64_t{1} << 63;
  // Must precede the calendar test, which such a stamp would also meet and which would answer
  // `now`.
  if (stamp >= kFirstOutOfRange) return FetchTime{};
  if (stamp == 0 || stamp >= kFirstStampPastCalendar) return now;
  return FetchTime(std::chrono::seconds(static_cast<int64_t>(stamp)));
}

std::string format_fetched_at(FetchTime when) {
  const int64_t total = when.time_since_epoch().count();
  int64_t days = total / kSecondsPerDay;
  int64_t rest = total % kSecondsPerDay;
  // Before 1970 the remainder is negative: -1 second gives day 0 and rest -1, corrected to day -1
  // at 23:59:59.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day,
                     rest / 3600, rest / 60 % 60, rest % 60);
}

}  // namespace qo::docs
