#pragma once

#include <string_view>

#include "core/events.h"
#include "core/logging.h"

namespace qo::app {

// The event that carries every log record to the page, which ignores it.
inline constexpr std::string_view kLogEvent = "log://log";

// From now on every log record (already redacted) is also emitted as "log://log" with
// {"message", "level"}; `events` must outlive the registration. Answers the listener to remove.
log::ListenerId forward_logs_to(EventEmitter& events);

}  // namespace qo::app
