/*
 * Events from any thread join one queue, and a flush on the UI thread takes the whole queue and
 * runs one script per event that has listeners. The mutex guards the queue and the two flags,
 * while the listener map relies on the UI thread alone. A set flush_scheduled_ means a flush is
 * already on its way, so no second one is started.
 */
#include "shell/event_sink.h"

namespace qo::shell {
namespace {

std::string json_text(const nlohmann::ordered_json& value) {
  // Invalid UTF-8 becomes a replacement character; the default handler would throw and lose the
  // rest of the batch in flush.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

EventSink::EventSink(Post post, RunScript run_script)
    : post_(std::move(post)), run_script_(std::move(run_script)) {}

void EventSink::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::string(event), payload});
    if (ready_ && !flush_scheduled_) {
      flush_scheduled_ = true;
      schedule = true;
    }
  }
  // Posted after the lock is released: a post that ran its task at once would deadlock in flush.
  if (schedule) post_([this] { flush(); });
}

void EventSink::page_ready() {
  listeners_.clear();
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
    if (flush_scheduled_) return;  // the scheduled flush will find the queue
    flush_scheduled_ = true;
  }
  flush();
}

void EventSink::page_resumed() {
  {
    std::lock_guard lock(mutex_);
    if (ready_) return;
    ready_ = true;
    if (flush_scheduled_) return;
    flush_scheduled_ = true;
  }
  flush();
}

void EventSink::page_leaving() {
  std::lock_guard lock(mutex_);
  ready_ = false;
}

std::uint64_t EventSink::listen(const std::string& event, std::uint64_t handler) {
  const std::uint64_t id = next_event_id_++;
  listeners_[event][id] = handler;
  return id;
}

void EventSink::unlisten(const std::string& event, std::uint64_t event_id) {
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  found->second.erase(event_id);
  if (found->second.empty()) listeners_.erase(found);
}

void EventSink::flush() {
  std::deque<Pending> batch;
  {
    std::lock_guard lock(mutex_);
    flush_scheduled_ = false;
    if (!ready_) return;  // the page left meanwhile; its successor's ready flushes
    // Swapped out so that the scripts run unlocked and emit is not held up meanwhile.
    batch.swap(queue_);
  }
  for (const Pending& pending : batch) {
    auto found = listeners_.find(pending.event);
    if (found == listeners_.end()) continue;  // nobody listens: the event is dropped
    std::vector<std::pair<std::uint64_t, std::uint64_t>> to(found->second.begin(),
                                                            found->second.end());
    run_script_(delivery_script(pending.event, pending.payload, to));
  }
}

std::string EventSink::delivery_script(
    std::string_view event, const nlohmann::ordered_json& payload,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& to) {
  nlohmann::ordered_json targets = nlohmann::ordered_json::array();
  // Event id 1 with handler 7 gives [[1,7]].
  for (const auto& [id, handler] : to) targets.push_back({id, handler});
  // The && guard makes the script do nothing in a document without the receiver.
  return "window.__QO_SHELL__&&window.__QO_SHELL__._deliver(" +
         json_text(nlohmann::ordered_json(event)) + "," + json_text(payload) + "," +
         json_text(targets) + ");";
}

}  // namespace qo::shell
