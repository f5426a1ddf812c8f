/*
 * Grows a set of threads that run one io_context, and counts its unfinished handlers. The executor
 * calls work_added before queueing a handler, and PoolWorkDone calls work_done when it ends.
 */
#include "core/elastic_pool.h"

#include <system_error>

namespace qo {

detail::PoolWorkDone::~PoolWorkDone() {
  pool->work_done();
}

void ElasticPool::work_added() {
  std::lock_guard lock(mutex_);
  // With two threads and two handlers pending, a third handler starts a thread if the limit
  // allows.
  if (!stopped_ && pending_ + 1 > threads_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { io_.run(); });
    } catch (const std::system_error&) {
      // The system has no thread to spare: the work waits for one of ours, if there is one.
      if (threads_.empty()) throw;
    }
  }
  // Counted after the possible throw, so a failed start leaves no phantom work.
  ++pending_;
  if (in_hand_ != nullptr) in_hand_->added();
}

void ElasticPool::work_done() {
  std::lock_guard lock(mutex_);
  --pending_;
  if (in_hand_ != nullptr) in_hand_->done();
}

void ElasticPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  io_.stop();
}

void ElasticPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Joining happens without the lock, which finishing handlers need in work_done.
    threads.swap(threads_);
  }
  for (auto& thread : threads) {
    // A thread cannot join itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

std::size_t ElasticPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace qo
