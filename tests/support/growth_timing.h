#pragma once

// For the tests whose point is that a piece of work grows in proportion to its size: each is timed
// at two sizes, and the larger may take only so many times as long as the smaller.
//
// The time counted is the processor time this process spends on the work, not the time on the
// wall: while the rest of a loaded machine runs, the work waits without that wait being counted.
// What is left of the load (a core or its cache shared with another program) still makes a run
// somewhat slower, so each size is run three times and the fastest counted, the smaller work must
// take long enough for that to be small beside it, and a bound leaves room between the growth of
// the sound form and the one it guards against. These tests still run alone (a "...Timing"
// suite), so the rest of the test run does not share their cores.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace qo::testing {

using Duration = std::chrono::nanoseconds;

// The shortest time the smaller work may take for a comparison to hold on a loaded machine.
inline constexpr Duration kShortestBase = std::chrono::milliseconds(5);

// The processor time this process (every thread of it) has spent so far.
inline Duration process_time() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The processor time of the fastest of `runs` runs of `work`: the one the rest of the machine
// disturbed least.
template <class Work>
Duration fastest_run(int runs, Work&& work) {
  auto fastest = Duration::max();
  for (int run = 0; run < runs; ++run) {
    const auto start = process_time();
    work();
    fastest = std::min(fastest, process_time() - start);
  }
  return fastest;
}

// Whether the larger work took less than `factor` times as long as the smaller, with both times
// told where it did not; it fails too when the smaller took too little to compare with.
inline ::testing::AssertionResult took_less_than(Duration large, std::size_t factor,
                                                 Duration small) {
  const auto us = [](Duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  if (small < kShortestBase) {
    return ::testing::AssertionFailure()
           << "the smaller work took " << us(small) << " µs, too little to compare with: make it "
           << "larger";
  }
  if (large < static_cast<long>(factor) * small) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << us(small) << " µs, then " << us(large) << " µs: more than " << factor << " times";
}

}  // namespace qo::testing
