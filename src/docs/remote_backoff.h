#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "core/wired.h"
#include "platform/clock.h"

namespace qo::docs {

// When the documentation site last failed at the network level. While that is less than 60
// seconds ago no request goes to the site, so an unreachable site costs one wait per minute
// instead of one per help text. One per application state; never saved.
class RemoteBackoff {
 public:
  static constexpr std::chrono::seconds kPeriod{60};

  // The monotonic clock; tests hand in one they move themselves.
  explicit RemoteBackoff(Wired<const platform::Clock> clock) : clock_(std::move(clock)) {}

  // A failure was recorded less than 60 whole seconds ago.
  bool active() const;
  // The site failed at the network level just now.
  void record_failure();
  // The site answered a usable text.
  void clear();

 private:
  Wired<const platform::Clock> clock_;
  mutable std::mutex mutex_;
  std::optional<platform::Clock::time_point> last_remote_failure_;
};

}  // namespace qo::docs
