/*
 * Implements a clock that follows the host's time and one that stands still until it is moved. On
 * the manual clock a sleep stores its completion handler under the mutex, and `advance`, a cancel
 * or `forget_sleepers` takes it out again. Whoever removes an entry under the lock alone decides
 * its fate, so a handler completes at most once. Handlers are called or dropped after the lock is
 * released.
 */
#include "platform/clock.h"

#include <algorithm>

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qo::platform {
namespace {

class HostClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  wall_time wall_now() const override { return std::chrono::system_clock::now(); }

  Task<void> sleep_for(duration delay) const override {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<const Clock> host_clock() {
  static const auto clock = std::make_shared<const HostClock>();
  return clock;
}

Clock::time_point ManualClock::now() const {
  time_point read;
  {
    std::lock_guard lock(mutex_);
    // The step is added before the read: with a step of 5 ms on a new clock, the first two reads
    // give 5 ms and 10 ms.
    now_ += read_step_;
    ++reads_;
    read = now_;
  }
  // Waiters for reads and for sleeps share this condition variable, so all are woken and each
  // checks its own count.
  looked_at_.notify_all();
  return read;
}

void ManualClock::step_on_each_read(duration step) {
  std::lock_guard lock(mutex_);
  read_step_ = step;
}

Clock::wall_time ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  // `now_` starts at the epoch, so its time since then is exactly how far the clock has moved.
  return wall_start_ + std::chrono::duration_cast<wall_time::duration>(now_.time_since_epoch());
}

Task<void> ManualClock::sleep_for(duration delay) const {
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                       void(boost::system::error_code)>(
      [this, delay](auto handler) {
        // The sleeper resumes on its own executor, never on the thread that moves the clock.
        auto executor = boost::asio::get_associated_executor(handler);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        // `std::function` needs a copyable callable and the handler can only be moved, hence the
        // shared pointer. The executor and slot are taken from the handler before this move.
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        std::function<void(boost::system::error_code)> wake = [executor, held](auto ec) {
          boost::asio::post(executor, boost::asio::append(std::move(*held), ec));
        };
        std::unique_lock lock(mutex_);
        ++sleeps_begun_;
        const std::uint64_t id = ++last_sleeper_;
        const time_point due = now_ + delay;
        // A zero or negative delay completes without being stored, yet still counts as a sleep
        // begun.
        if (due <= now_) {
          lock.unlock();
          wake({});
        } else {
          sleepers_.push_back({due, id, std::move(wake)});
          // A cancel takes the lock first, so it finds the sleeper unless its time came.
          if (slot.is_connected()) {
            slot.assign([this, id](boost::asio::cancellation_type) { cancel_sleeper(id); });
          }
          lock.unlock();
        }
        looked_at_.notify_all();
      },
      boost::asio::use_awaitable);
}

void ManualClock::cancel_sleeper(std::uint64_t id) const {
  std::function<void(boost::system::error_code)> wake;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(sleepers_.begin(), sleepers_.end(),
                                    [id](const Sleeper& s) { return s.id == id; });
    // Ids are not reused, so a cancel that comes after `advance` took the sleeper finds nothing
    // and does nothing.
    if (found == sleepers_.end()) return;
    wake = std::move(found->wake);
    sleepers_.erase(found);
  }
  wake(boost::asio::error::operation_aborted);
}

void ManualClock::advance(duration step) {
  std::vector<Sleeper> due;
  {
    std::lock_guard lock(mutex_);
    now_ += step;
    // A sleeper due exactly now is taken too. With sleeps due at 10, 5 and 20, advancing from 0 to
    // 10 keeps 20 and wakes 5, then 10.
    auto waiting = std::stable_partition(sleepers_.begin(), sleepers_.end(),
                                         [&](const Sleeper& s) { return s.due > now_; });
    std::move(waiting, sleepers_.end(), std::back_inserter(due));
    sleepers_.erase(waiting, sleepers_.end());
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const Sleeper& a, const Sleeper& b) { return a.due < b.due; });
  for (auto& sleeper : due) sleeper.wake({});
}

std::size_t ManualClock::sleeps_begun() const {
  std::lock_guard lock(mutex_);
  return sleeps_begun_;
}

bool ManualClock::wait_for_sleeps(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // The count runs from the clock's creation, so waiting for one more sleep means passing an
  // earlier `sleeps_begun()` plus one.
  return looked_at_.wait_for(lock, patience, [&] { return sleeps_begun_ >= count; });
}

std::size_t ManualClock::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

bool ManualClock::wait_for_reads(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return looked_at_.wait_for(lock, patience, [&] { return reads_ >= count; });
}

void ManualClock::forget_sleepers() {
  std::vector<Sleeper> dropped;
  {
    std::lock_guard lock(mutex_);
    // Swapping lets the handlers be destroyed after the mutex is released, since their destruction
    // may run other code.
    dropped.swap(sleepers_);
  }
}

}  // namespace qo::platform
