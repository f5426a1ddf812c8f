/*
 * Checks that RepairLock admits one coroutine at a time and serves all waiters, using twelve
 * coroutines on a multi-threaded runtime.
 */
#include "remediate/repair_lock.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>

namespace qo::remediate {
namespace {

TEST(RepairLock, HoldersNeverOverlapAndEveryWaiterGetsItsTurn) {
  Runtime rt(4, 2);
  RepairLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  constexpr int kHolders = 12;

  auto holder = [&]() -> Task<int> {
    auto guard = co_await lock.acquire();
    // fetch_add returns the count before the addition, so anything but 0 means another holder is
    // still inside.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(3));
    // Suspends with the lock held, giving other holders time to overlap.
    co_await timer.async_wait(boost::asio::use_awaitable);
    // Must run before the guard is released at the end of the coroutine, or the next holder could
    // count a false overlap.
    inside.fetch_sub(1);
    done.fetch_add(1);
    co_return 0;
  };
  std::vector<std::future<int>> runs;
  for (int i = 0; i < kHolders; ++i) {
    runs.push_back(boost::asio::co_spawn(rt.executor(), holder(), boost::asio::use_future));
  }
  for (auto& run : runs) run.get();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(done.load(), kHolders);

  // Released for good: a later holder gets it at once.
  rt.block_on([&]() -> Task<int> {
    auto guard = co_await lock.acquire();
    co_return 0;
  }());
}

}  // namespace
}  // namespace qo::remediate
