/*
 * Shares a fixed count of places among coroutines: acquire takes a free one or queues its handler,
 * and a Permit's destructor calls release, which wakes the oldest waiter. The mutex guards both
 * the count and the queue.
 */
#include "core/async_slots.h"

#include <memory>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qo {

boost::asio::awaitable<AsyncSlots::Permit> AsyncSlots::acquire() {
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
      [this](auto handler) {
        using Handler = std::decay_t<decltype(handler)>;
        std::unique_lock lock(mutex_);
        if (free_ > 0) {
          --free_;
          lock.unlock();
          // Posting never runs the handler inline, so the coroutine cannot resume inside its own
          // initiation.
          boost::asio::post(std::move(handler));
          return;
        }
        // std::function needs a copyable target; the handler itself is move-only.
        auto shared = std::make_shared<Handler>(std::move(handler));
        waiters_.emplace_back([shared] { boost::asio::post(std::move(*shared)); });
      },
      boost::asio::use_awaitable);
  co_return Permit(this);
}

void AsyncSlots::release() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    // The place passes straight to the first waiter.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Called after unlocking; free_ stayed unchanged, so no newcomer can take the place first.
  next();
}

}  // namespace qo
