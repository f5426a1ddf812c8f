#pragma once

// For the tests whose point is that a piece of work grows in proportion to its size: each is timed
// at two sizes, and the larger may take only so many times as long as the smaller.
//
// The time counted is the processor time this process spends on the work, not the time on the
// wall: while the rest of a loaded machine runs, the work waits without that wait being counted.
// What is left of the load (a core or its cache shared with another program) still makes a run
// somewhat slower, so each size is run three times and the fastest counted, each measurement lasts
// long enough for that to be small beside it, and a bound leaves room between the growth of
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

// The shortest processor time one measurement may take to hold on a loaded machine: a work that
// takes less is repeated within the measurement until it has taken that long.
inline constexpr Duration kShortestMeasure = std::chrono::milliseconds(20);

// The processor time this process (every thread of it) has spent so far.
inline Duration process_time() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The processor time one run of `work` takes, the fastest of `runs` measurements: the one the rest
// of the machine disturbed least. A measurement repeats `work` until it has taken at least
// `kShortestMeasure`, so a small work on a fast machine is compared over as long a base as a large
// one; the time counted is then one repetition's share.
template <class Work>
Duration fastest_run(int runs, Work&& work) {
  auto fastest = Duration::max();
  for (int run = 0; run < runs; ++run) {
    const auto start = process_time();
    long repetitions = 0;
    Duration took{};
    do {
      work();
      ++repetitions;
      took = process_time() - start;
    } while (took < kShortestMeasure);
    fastest = std::min(fastest, took / repetitions);
  }
  return fastest;
}

// Whether the larger work took less than `factor` times as long as the smaller, with both times
// told where it did not.
inline ::testing::AssertionResult took_less_than(Duration large, std::size_t factor,
                                                 Duration small) {
  if (large < static_cast<long>(factor) * small) return ::testing::AssertionSuccess();
  const auto us = [](Duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  return ::testing::AssertionFailure()
         << us(small) << " µs, then " << us(large) << " µs: more than " << factor << " times";
}

}  // namespace qo::testing
