#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "core/runtime.h"

namespace qo::remediate {

// Serialises the repairs that change the machine (environment clean-up, PATH repair): each reads
// a value or a profile file, compares it with what the user confirmed and writes it back, and two
// of them interleaved would lose one edit. A coroutine waits for its turn without blocking a
// thread; the holder may be resumed on any thread of the runtime.
class RepairLock {
 public:
  class Guard {
   public:
    explicit Guard(RepairLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (lock_ != nullptr) lock_->release();
    }

   private:
    RepairLock* lock_;
  };

  RepairLock() = default;
  RepairLock(const RepairLock&) = delete;
  RepairLock& operator=(const RepairLock&) = delete;

  // Waits until no other holder remains; the lock is held until the guard goes.
  Task<Guard> acquire();

 private:
  void release();

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void()>> waiters_;
};

// The one lock that every machine-changing repair of this process takes.
RepairLock& machine_repair_lock();

}  // namespace qo::remediate
