#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qo {

// RFC 3339 in UTC with the offset written "+00:00" and as many fraction digits as the time needs
// (none, 3, 6 or 9).
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// Whole milliseconds of a duration (truncated, never negative).
uint64_t whole_millis(std::chrono::steady_clock::duration elapsed);

}  // namespace qo
