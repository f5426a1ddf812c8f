/*
 * Checks that a coroutine waiting on a cancel receiver wakes for a cancel request, and that
 * callbacks end with their registration. A helper races the wait against a timer, so a wait that
 * never completes gives false once the limit passes.
 */
#include "process/cancel.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "support/patience.h"

namespace qo::process {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

// True when the cancel wait completes before `limit` passes.
Task<bool> cancelled_within(const CancelReceiver* receiver, std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  // `||` cancels the loser and yields a variant, where index 0 is the cancel wait and 1 the timer.
  auto first = co_await (wait_for_cancel(receiver) || timer.async_wait(boost::asio::use_awaitable));
  co_return first.index() == 0;
}

TEST(WaitForCancelTest, CompletesOnlyForACancelRequest) {
  Runtime rt(2, 2);
  auto already = make_cancel_signal();
  already.sender.cancel();
  EXPECT_TRUE(rt.block_on(cancelled_within(&already.receiver, qo::testing::kPatience)));

  auto later = make_cancel_signal();
  // The delay lets the wait normally begin first, so the request must wake it from another thread.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    later.sender.cancel();
  });
  EXPECT_TRUE(rt.block_on(cancelled_within(&later.receiver, qo::testing::kPatience)));
  canceller.join();

  EXPECT_FALSE(rt.block_on(cancelled_within(nullptr, 200ms)));

  // A sender dropped without cancelling is no cancel request.
  std::optional<CancelSignal> dropped = make_cancel_signal();
  // Taken before `reset()` destroys the sender along with the signal's own receiver.
  CancelReceiver receiver = dropped->receiver;
  dropped.reset();
  EXPECT_FALSE(receiver.is_cancelled());
  EXPECT_FALSE(rt.block_on(cancelled_within(&receiver, 200ms)));
}

TEST(WaitForCancelTest, RegistrationsEndWithTheirOwner) {
  auto signal = make_cancel_signal();
  int calls = 0;
  {
    auto registration = signal.receiver.on_cancel([&] { ++calls; });
  }
  auto kept = signal.receiver.on_cancel([&] { calls += 10; });
  signal.sender.cancel();
  signal.sender.cancel();
  // 11 would mean the ended registration still fired, 20 that the second cancel ran the kept
  // callback again.
  EXPECT_EQ(calls, 10);
  EXPECT_TRUE(signal.receiver.is_cancelled());
}

}  // namespace
}  // namespace qo::process
