#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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

// Blocking work must not occupy the scheduler's workers: with one worker, eight sleeps of 200 ms
// on the blocking pool still finish together.
Task<void> sleep_blocking(Runtime& rt, std::atomic<int>& done) {
  co_await run_blocking(rt, [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  ++done;
}

TEST(RuntimeTest, BlockingWorkRunsOnTheBlockingPool) {
  Runtime rt(1, 8);
  std::atomic<int> done = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) rt.spawn(sleep_blocking(rt, done));
  while (done < 8) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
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
