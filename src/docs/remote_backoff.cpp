/*
 * Keeps the time of the last network failure under a lock and compares its age in whole seconds: a
 * failure 59.9 seconds old still holds requests back, one 60 seconds old does not.
 */
#include "docs/remote_backoff.h"

namespace qo::docs {

bool RemoteBackoff::active() const {
  std::optional<platform::Clock::time_point> failed_at;
  {
    std::lock_guard lock(mutex_);
    failed_at = last_remote_failure_;
  }
  if (!failed_at) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - *failed_at);
  return elapsed < kPeriod;
}

void RemoteBackoff::record_failure() {
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  last_remote_failure_ = now;
}

void RemoteBackoff::clear() {
  std::lock_guard lock(mutex_);
  last_remote_failure_.reset();
}

}  // namespace qo::docs
