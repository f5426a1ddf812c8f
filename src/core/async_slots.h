#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace qo {

// A fixed number of places that coroutines take turns on, first come first served: a coroutine
// that finds none free waits without holding a thread, and is resumed on its own executor when a
// holder gives one back.
class AsyncSlots {
 public:
  class Permit {
   public:
    explicit Permit(AsyncSlots* slots) : slots_(slots) {}
    Permit(Permit&& other) noexcept : slots_(other.slots_) { other.slots_ = nullptr; }
    Permit& operator=(Permit&&) = delete;
    Permit(const Permit&) = delete;
    ~Permit() {
      if (slots_ != nullptr) slots_->release();
    }

   private:
    AsyncSlots* slots_;
  };

  explicit AsyncSlots(std::size_t count) : free_(count == 0 ? 1 : count) {}
  AsyncSlots(const AsyncSlots&) = delete;
  AsyncSlots& operator=(const AsyncSlots&) = delete;

  // Waits for a free place; it is held until the permit goes.
  boost::asio::awaitable<Permit> acquire();

 private:
  void release();

  std::mutex mutex_;
  std::size_t free_;
  std::deque<std::function<void()>> waiters_;
};

}  // namespace qo
