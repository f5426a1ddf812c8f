#pragma once

#include <cstddef>
#include <future>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "core/async_slots.h"
#include "core/elastic_pool.h"

namespace qo {

template <class T>
using Task = boost::asio::awaitable<T>;

// The shared multi-threaded runtime: asynchronous commands, check tasks, jobs and telemetry run
// as coroutines on `executor()`; work that blocks a thread (file access, a blocking HTTP
// transfer) goes to `blocking_executor()` so it never stalls the scheduler. The process runner's
// readers, exit watches and time limits run on `process_executor()`, one thread of their own: a
// run's events are handled on the thread they arrive on instead of being handed between the
// pool's threads, which cost more than the rest of a short run together. `child_slots()` bounds
// how many programs the process runner runs at once: however many requests arrive together, the
// machine sees a bounded number of children and the program a bounded number of descriptors.
// The worker and blocking pools start their threads as work first needs them, up to their sizes.
class Runtime {
 public:
  static constexpr std::size_t kDefaultChildSlots = 16;

  explicit Runtime(std::size_t workers = default_workers(), std::size_t blocking_workers = 32,
                   std::size_t child_slots = kDefaultChildSlots)
      : pool_(workers, &in_hand_),
        blocking_(blocking_workers, &in_hand_),
        child_slots_(child_slots),
        process_work_(process_io_.get_executor()),
        process_thread_([this] { process_io_.run(); }) {}
  ~Runtime() { shutdown(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return pool_.get_executor(); }
  boost::asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }
  boost::asio::any_io_executor process_executor() { return process_io_.get_executor(); }
  AsyncSlots& child_slots() { return child_slots_; }

  // Returns once no work handed to the worker or the blocking pool waits or runs: all handed over
  // so far, and all it handed on, has run to its end. Work that waits for a timer, a descriptor or
  // a transfer is in hand again when it resumes; the process runner's thread is not looked at. For
  // a caller that must find everything begun so far ended, as a test that counts what one command
  // does. Not after `shutdown`.
  void wait_until_still() const { in_hand_.wait_for_none(); }

  // Starts a coroutine on the runtime and forgets it.
  template <class T>
  void spawn(Task<T> task) {
    boost::asio::co_spawn(pool_.get_executor(), std::move(task), boost::asio::detached_t{});
  }

  // Runs a coroutine on the runtime and waits for its value from a thread outside the runtime.
  template <class T>
  T block_on(Task<T> task) {
    return boost::asio::co_spawn(pool_.get_executor(), std::move(task), boost::asio::use_future)
        .get();
  }

  void shutdown() {
    pool_.stop();
    blocking_.stop();
    process_work_.reset();
    process_io_.stop();
    pool_.join();
    blocking_.join();
    if (process_thread_.joinable()) process_thread_.join();
    // A run's work on the other contexts holds the coroutine that waits for it on the pool, and
    // posts that coroutine's end to the pool when destroyed: the pool's leftovers go last.
    process_io_.discard_pending();
    blocking_.discard_pending();
    pool_.discard_pending();
  }

  static std::size_t default_workers() {
    std::size_t n = std::thread::hardware_concurrency();
    return n < 4 ? 4 : n;
  }

 private:
  WorkInHand in_hand_;
  ElasticPool pool_;
  ElasticPool blocking_;
  AsyncSlots child_slots_;
  DiscardableContext process_io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> process_work_;
  std::thread process_thread_;
};

// Runs a blocking function on the runtime's blocking pool and resumes the caller on its own
// executor with the result.
//
// g++ 12 destroys a lambda built inside a co_await expression twice. That is harmless for a
// lambda that captures only references and pointers; a lambda that owns state (a string, a
// shared pointer) must be built into a named variable first:
//   auto work = [text = std::move(text)] { ... };
//   auto value = co_await run_blocking(rt, std::move(work));
template <class F>
auto run_blocking(Runtime& rt, F fn) -> Task<decltype(fn())> {
  using R = decltype(fn());
  if constexpr (std::is_void_v<R>) {
    auto work = [fn = std::move(fn)]() mutable -> Task<void> {
      fn();
      co_return;
    };
    auto started =
        boost::asio::co_spawn(rt.blocking_executor(), std::move(work), boost::asio::use_awaitable);
    co_await std::move(started);
  } else {
    auto work = [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); };
    auto started =
        boost::asio::co_spawn(rt.blocking_executor(), std::move(work), boost::asio::use_awaitable);
    co_return co_await std::move(started);
  }
}

}  // namespace qo
