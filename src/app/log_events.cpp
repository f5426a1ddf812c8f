/*
 * Passes log records on as events through a listener that holds the emitter by reference.
 */
#include "app/log_events.h"

namespace qo::app {

log::ListenerId forward_logs_to(EventEmitter& events) {
  return log::add_log_listener([&events](const log::LogRecord& record) {
    events.emit(kLogEvent, {{"message", record.message}, {"level", record.level}});
  });
}

}  // namespace qo::app
