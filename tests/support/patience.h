#pragma once

// How long a test waits for what it expects. A wait ends on what it waits for; its bound only ends
// a wait for what never comes (a broken program), so that the test fails with a message of its own
// instead of running into the test run's time limit (300 s). It is far beyond what anything a test
// waits on takes on a machine loaded by several builds at once.

#include <chrono>
#include <thread>

namespace qo::testing {

inline constexpr std::chrono::seconds kPatience{60};

// Looks at `holds` until it answers true; false when it has not within `patience`.
template <class Holds>
bool eventually(Holds holds, std::chrono::milliseconds patience = kPatience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qo::testing
