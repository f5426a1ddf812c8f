#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events.h"
#include "support/patience.h"

namespace qo::testing {

// Collects every emitted event, from any thread.
class RecordingEmitter final : public EventEmitter {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
    }
    emitted_.notify_all();
  }
  // True once `count` events have been emitted, woken by each; false when `patience` ran out
  // first (a bound for a broken test).
  bool wait_for(std::size_t count, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(mutex_);
    return emitted_.wait_for(lock, patience, [&] { return events_.size() >= count; });
  }
  // True once the events emitted so far satisfy `holds`, checked at each one; false when
  // `patience` ran out first (a bound for a broken test).
  template <class Holds>
  bool wait_until(Holds holds, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(mutex_);
    return emitted_.wait_for(lock, patience, [&] { return holds(events_); });
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable emitted_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

}  // namespace qo::testing
