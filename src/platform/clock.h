#pragma once

// Time as a service: the monotonic clock the program measures and waits on, and the calendar time
// its stamps and names carry. The host's clocks in the program; in tests, a clock that stands still
// until the test moves it, so that a timer's test decides on the ticks it gives, never on real
// waiting.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/system/error_code.hpp>

#include "core/runtime.h"

namespace qo::platform {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;
  using wall_time = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // The calendar time (UTC), for what is stamped or named by its date.
  virtual wall_time wall_now() const = 0;
  // Resumes the caller, on its own executor, once `delay` has passed on this clock. A cancel of
  // the awaiting coroutine ends the sleep at once with `operation_aborted`.
  virtual Task<void> sleep_for(duration delay) const = 0;
};

// The host's steady clock and its calendar time.
std::shared_ptr<const Clock> host_clock();

// A clock that moves only by `advance`; its calendar time starts at `wall` and moves with it. It
// counts the sleeps begun on it and the reads of its time, so a test knows when a sleeper has done
// all it does before sleeping again, or a waiter that looks at the clock has begun to wait.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(wall_time wall = {}) : wall_start_(wall) {}
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  ~ManualClock() override { forget_sleepers(); }

  time_point now() const override;
  wall_time wall_now() const override;
  Task<void> sleep_for(duration delay) const override;

  // Moves the clock on and resumes every sleeper whose time has come.
  void advance(duration step);
  // From now on every read of `now()` first moves the clock on by `step` (sleepers are resumed
  // only by `advance`): a clock on which each look takes that long.
  void step_on_each_read(duration step);
  // How many sleeps have begun since the clock was made, ended or not.
  std::size_t sleeps_begun() const;
  // Waits (really) until `count` sleeps have begun; false when that took longer than `patience`
  // (a bound for a broken test, far beyond what a loaded machine takes).
  bool wait_for_sleeps(std::size_t count,
                       std::chrono::milliseconds patience = std::chrono::seconds(60)) const;
  // How many times `now()` has been read since the clock was made.
  std::size_t reads() const;
  // Waits (really) until `now()` has been read `count` times; false when that took longer than
  // `patience`.
  bool wait_for_reads(std::size_t count,
                      std::chrono::milliseconds patience = std::chrono::seconds(60)) const;
  // Drops the sleepers without resuming them; their tasks are destroyed on their executors.
  void forget_sleepers();

 private:
  struct Sleeper {
    time_point due;
    std::uint64_t id = 0;
    std::function<void(boost::system::error_code)> wake;
  };
  void cancel_sleeper(std::uint64_t id) const;

  mutable std::mutex mutex_;
  // Told of every sleep begun and every read of the time.
  mutable std::condition_variable looked_at_;
  mutable time_point now_{};
  duration read_step_{};
  wall_time wall_start_;
  mutable std::vector<Sleeper> sleepers_;
  mutable std::size_t sleeps_begun_ = 0;
  mutable std::size_t reads_ = 0;
  mutable std::uint64_t last_sleeper_ = 0;
};

}  // namespace qo::platform
