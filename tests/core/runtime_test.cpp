#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/result.h"
#include "support/patience.h"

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

// Eight pieces of work that each wait, woken by every arrival and at most the test's patience,
// until all eight are there.
struct Meeting {
  static constexpr int kParties = 8;
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  int together = 0;
  int left = 0;

  void arrive() {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    if (changed.wait_for(lock, qo::testing::kPatience, [&] { return arrived == kParties; })) {
      ++together;
    }
  }
  void leave() {
    std::lock_guard lock(mutex);
    ++left;
    changed.notify_all();
  }
  bool all_left() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 2 * qo::testing::kPatience, [&] { return left == kParties; });
  }
};

// Blocking work must not occupy the scheduler's workers: with one worker, eight pieces of
// blocking work that each wait until all eight run still finish together.
TEST(RuntimeTest, BlockingWorkRunsOnTheBlockingPool) {
  Runtime rt(1, 8);
  Meeting meeting;
  auto counted = [&]() -> Task<void> {
    co_await run_blocking(rt, [&] { meeting.arrive(); });
    meeting.leave();
  };
  for (int i = 0; i < Meeting::kParties; ++i) rt.spawn(counted());
  ASSERT_TRUE(meeting.all_left());
  std::lock_guard lock(meeting.mutex);
  EXPECT_EQ(meeting.together, Meeting::kParties);
}

// Hands a step to the blocking pool `steps` times over, then takes one more on the runtime.
Task<void> hand_on(Runtime& rt, int steps, std::atomic<int>& taken) {
  for (int i = 0; i < steps; ++i) co_await run_blocking(rt, [&] { ++taken; });
  ++taken;
}

// Work that hands what follows to the other pool, again and again, is in hand all along, also
// while only the other pool holds it: the runtime is still once the last of it has ended.
TEST(RuntimeTest, IsStillOnlyOnceTheWorkHandedOnHasEnded) {
  constexpr int kSteps = 200;
  std::atomic<int> taken = 0;
  Runtime rt(2, 2);
  rt.spawn(hand_on(rt, kSteps, taken));
  rt.wait_until_still();
  EXPECT_EQ(taken, kSteps + 1);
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
