#pragma once

// A pool of threads that starts a thread only when work finds every thread it has busy, up to a
// limit, instead of starting all of them at once. Starting threads is a visible part of the
// program's start-up (each one maps a stack and is scheduled), and most runs never need most of
// them. A thread, once started, stays until the pool stops.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

namespace qo {

class ElasticPool;

// Work handed to one or more pools and not yet done, counted together. A piece of work hands on
// what follows it (to its own pool or to another) before it ends, so the count is nought only when
// no work waits or runs in any of them.
class WorkInHand {
 public:
  void added() noexcept { count_.fetch_add(1); }
  void done() noexcept {
    if (count_.fetch_sub(1) == 1) count_.notify_all();
  }
  // Returns once no work is in hand.
  void wait_for_none() const noexcept {
    for (std::uint32_t count = count_.load(); count != 0; count = count_.load()) count_.wait(count);
  }

 private:
  std::atomic<std::uint32_t> count_{0};
};

namespace detail {

// Marks the work of one handler as done when it ends, even by an exception.
struct PoolWorkDone {
  ElasticPool* pool;
  ~PoolWorkDone();
};

}  // namespace detail

// An io_context whose handlers never run can be destroyed before the context itself. A handler
// may hold a coroutine that holds a strand of another context; destroyed only with its own context,
// after the other one is gone, it would reach into the other's freed strands. Discarding every
// context's leftovers first, while all of them stand, ends such work safely.
class DiscardableContext : public boost::asio::io_context {
 public:
  using boost::asio::io_context::io_context;
  // Destroys the handlers not run; only once no thread runs the context any more.
  void discard_pending() { shutdown(); }
};

// The executor of an `ElasticPool`: the io_context's own, which also tells the pool about each
// piece of work it is handed.
template <class Inner>
class ElasticExecutor {
 public:
  ElasticExecutor(ElasticPool* pool, Inner inner) noexcept
      : pool_(pool), inner_(std::move(inner)) {}

  template <class Property>
  auto query(const Property& property) const
      -> decltype(boost::asio::query(std::declval<const Inner&>(), property)) {
    return boost::asio::query(inner_, property);
  }

  template <class Property>
  auto require(const Property& property) const -> ElasticExecutor<
      std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), property))>> {
    return {pool_, boost::asio::require(inner_, property)};
  }

  template <class F>
  void execute(F&& f) const;

  bool running_in_this_thread() const noexcept { return inner_.running_in_this_thread(); }

  friend bool operator==(const ElasticExecutor& a, const ElasticExecutor& b) noexcept {
    return a.pool_ == b.pool_ && a.inner_ == b.inner_;
  }
  friend bool operator!=(const ElasticExecutor& a, const ElasticExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  ElasticPool* pool_;
  Inner inner_;
};

class ElasticPool {
 public:
  using executor_type = ElasticExecutor<boost::asio::io_context::executor_type>;

  // Each piece of work handed over is also counted in `in_hand`, when given, until it is done.
  explicit ElasticPool(std::size_t max_threads, WorkInHand* in_hand = nullptr)
      : max_threads_(max_threads == 0 ? 1 : max_threads), in_hand_(in_hand) {}
  ~ElasticPool() {
    stop();
    join();
  }
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  executor_type get_executor() noexcept { return {this, io_.get_executor()}; }

  // Work not yet started is not run; no thread starts after this.
  void stop();
  // Waits for the threads to end (after `stop`).
  void join();

  // How many threads have been started.
  std::size_t threads() const;

  // Destroys the work never run (after `join`).
  void discard_pending() { io_.discard_pending(); }

 private:
  template <class>
  friend class ElasticExecutor;
  friend struct detail::PoolWorkDone;

  // Starts a thread when the work handed over outnumbers the threads.
  void work_added();
  void work_done();

  DiscardableContext io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_{
      io_.get_executor()};
  const std::size_t max_threads_;
  WorkInHand* const in_hand_;
  mutable std::mutex mutex_;
  // Handlers handed over and not yet finished.
  std::size_t pending_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

template <class Inner>
template <class F>
void ElasticExecutor<Inner>::execute(F&& f) const {
  pool_->work_added();
  inner_.execute([pool = pool_, f = std::forward<F>(f)]() mutable {
    detail::PoolWorkDone done{pool};
    // The work and all it holds are gone before it counts as done.
    auto work = std::move(f);
    std::move(work)();
  });
}

}  // namespace qo
