#include "remediate/repair_lock.h"

#include <memory>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qo::remediate {

Task<RepairLock::Guard> RepairLock::acquire() {
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
      [this](auto handler) {
        using Handler = std::decay_t<decltype(handler)>;
        std::unique_lock lock(mutex_);
        if (!held_) {
          held_ = true;
          lock.unlock();
          boost::asio::post(std::move(handler));
          return;
        }
        // std::function needs a copyable target; the handler itself is move-only.
        auto shared = std::make_shared<Handler>(std::move(handler));
        waiters_.emplace_back([shared] { boost::asio::post(std::move(*shared)); });
      },
      boost::asio::use_awaitable);
  co_return Guard(this);
}

void RepairLock::release() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the first waiter; it stays held.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next();
}

RepairLock& machine_repair_lock() {
  static RepairLock lock;
  return lock;
}

}  // namespace qo::remediate
