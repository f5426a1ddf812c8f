#pragma once

// Fetch times of help texts: the stamps beside cached copies and the text form of the answers.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qo::docs {

using FetchTime = std::chrono::sys_seconds;

// `when` in whole seconds since 1970-01-01 UTC (0 before 1970).
uint64_t unix_seconds(std::chrono::system_clock::time_point when);

// `when` as a fetch time: its whole seconds, 1970-01-01 before 1970.
FetchTime fetch_time(std::chrono::system_clock::time_point when);

// A stamp file's content: decimal seconds, blanks around it and one leading "+" allowed. Anything
// else (a "-", a lone sign, other characters, a value past 64 bits) is 0, "no usable stamp".
uint64_t parse_stamp(std::string_view text);

// The time a stamp stands for: `now` for 0 or a date past the year 262143, and 1970-01-01 for a
// stamp of 2^63 or more.
FetchTime stamp_time(uint64_t stamp, FetchTime now);

// RFC 3339 in UTC with whole seconds, e.g. "2026-12-13T20:47:05Z".
std::string format_fetched_at(FetchTime when);

}  // namespace qo::docs
