#pragma once

// For the tests whose point is that a piece of work grows in proportion to its size: each is timed
// at two sizes, and the larger may take only so many times as long as the smaller.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace qo::testing {

using Duration = std::chrono::steady_clock::duration;

// The fastest of `runs` runs of `work`: the one the rest of a loaded machine disturbed least.
template <class Work>
Duration fastest_run(int runs, Work&& work) {
  auto fastest = Duration::max();
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
  }
  return fastest;
}

// Whether the larger work took less than `factor` times as long as the smaller; both times told
// where it did not.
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
