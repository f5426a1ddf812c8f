#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/result.h"

namespace qo {
namespace {

Task<int> add_on_blocking_pool(Runtime& rt, int a, int b) {
  int sum = co_await run_blocking(rt, [=] { return a + b; });
  co_return sum * 2;
}

TEST(RuntimeTest, BlockingWorkResumesOnRuntime) {
  Runtime rt(2, 2);
  EXPECT_EQ(rt.block_on(add_on_blocking_pool(rt, 2, 3)), 10);
}

// Waits up to ten seconds for `done`; false when it never came.
template <class F>
bool eventually(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Blocking work must not occupy the scheduler's workers: with one worker, eight pieces of
// blocking work that each wait until all eight run still finish together.
Task<void> meet_blocking(Runtime& rt, std::atomic<int>& running, std::atomic<int>& together) {
  co_await run_blocking(rt, [&] {
    ++running;
    if (eventually([&] { return running == 8; })) ++together;
  });
}

TEST(RuntimeTest, BlockingWorkRunsOnTheBlockingPool) {
  Runtime rt(1, 8);
  std::atomic<int> running = 0;
  std::atomic<int> together = 0;
  std::atomic<int> done = 0;
  auto counted = [&]() -> Task<void> {
    co_await meet_blocking(rt, running, together);
    ++done;
  };
  for (int i = 0; i < 8; ++i) rt.spawn(counted());
  ASSERT_TRUE(eventually([&] { return done == 8; }));
  EXPECT_EQ(together, 8);
}

Task<Result<std::string>> failing() {
  co_return AppError::other("nope");
}

TEST(RuntimeTest, BlockOnCarriesResults) {
  Runtime rt(2, 2);
  Result<std::string> r = rt.block_on(failing());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "nope");
}

}  // namespace
}  // namespace qo

namespace qo {
namespace {

// Work that owns state must be destroyed exactly once (a double destruction drives the count of
// live instances below zero).
struct Tracked {
  static inline std::atomic<int> live = 0;
  static inline std::atomic<int> lowest = 0;
  Tracked() { ++live; }
  Tracked(const Tracked&) { ++live; }
  Tracked(Tracked&&) noexcept { ++live; }
  ~Tracked() {
    int now = --live;
    int low = lowest.load();
    while (now < low && !lowest.compare_exchange_weak(low, now)) {
    }
  }
};

TEST(RuntimeTest, BlockingWorkOwningStateIsDestroyedOnce) {
  {
    Runtime rt(2, 2);
    auto task = [](Runtime& r) -> Task<int> {
      Tracked tracked;
      std::string text = "payload";
      auto work = [tracked, text] { return static_cast<int>(text.size()); };
      co_return co_await run_blocking(r, std::move(work));
    };
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rt.block_on(task(rt)), 7);
  }
  EXPECT_EQ(Tracked::live.load(), 0);
  EXPECT_EQ(Tracked::lowest.load(), 0);
}

}  // namespace
}  // namespace qo
