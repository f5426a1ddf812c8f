#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"

namespace qo::shell {

// The page's listeners and the road of events to them. Any thread may emit; events are delivered
// on the UI thread, in the order in which they were emitted, and only to a page that has announced
// that it is ready. Until then (before the first page and while a page is being replaced) they are
// queued, so nothing is evaluated into a document whose receiver does not exist yet.
//
// Knows nothing of GTK: the window hands it how to reach the UI thread (`post`) and how to run a
// script in the page (`run_script`).
class EventSink final : public EventEmitter {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using RunScript = std::function<void(const std::string& script)>;

  EventSink(Post post, RunScript run_script);

  // Any thread.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  // UI thread. A new document announced itself: its listeners start empty, queued events go out.
  void page_ready();
  // UI thread. The current document is going away: queue from now on.
  void page_leaving();
  // UI thread. A replacement failed before it began: the current document stays, with its
  // listeners, and queued events go out.
  void page_resumed();
  // UI thread. Registers the page's callback `handler` for `event`; answers the event id.
  std::uint64_t listen(const std::string& event, std::uint64_t handler);
  // UI thread. Removes the listener `event_id` of `event`; unknown ids are ignored.
  void unlisten(const std::string& event, std::uint64_t event_id);

  // The script that hands one event to the listed callbacks: [[event id, handler], ...].
  static std::string delivery_script(
      std::string_view event, const nlohmann::ordered_json& payload,
      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& to);

 private:
  struct Pending {
    std::string event;
    nlohmann::ordered_json payload;
  };

  void flush();  // UI thread

  Post post_;
  RunScript run_script_;

  std::mutex mutex_;
  std::deque<Pending> queue_;
  bool ready_ = false;
  bool flush_scheduled_ = false;

  // UI thread only.
  std::map<std::string, std::map<std::uint64_t, std::uint64_t>, std::less<>> listeners_;
  std::uint64_t next_event_id_ = 1;
};

}  // namespace qo::shell
