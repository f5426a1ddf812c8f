/*
 * Collects page events in a bounded in-memory queue and uploads them as masked JSON batches. An
 * accepted event passes from track_event through enqueue into the queue; a flush, started by a
 * well-filled queue or by the periodic loop, takes batches out, and batch_body masks and
 * serialises them just before each post. One mutex guards the queue, while the on/off switch and
 * the flush permit are atomics. Tasks hold the shared state by shared_ptr, so it outlives their
 * suspensions.
 */
#include "telemetry/telemetry.h"

#include <algorithm>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "core/build_info.h"
#include "core/logging.h"
#include "core/text.h"
#include "net/http_error.h"

namespace qo::telemetry {
namespace {

// Bounds the configured interval so that the timer's deadline cannot overflow.
constexpr std::chrono::seconds kMaxFlushInterval = std::chrono::hours(24 * 365 * 100);

// Clamps to the upper bound while the value is still unsigned, since casting a huge count to int64
// first could turn it negative. So 0 gives 5 s, 60 stays 60 s, and the largest uint64 gives
// 3153600000 s.
std::chrono::seconds flush_interval_of(std::uint64_t configured_seconds) {
  const auto longest = static_cast<std::uint64_t>(kMaxFlushInterval.count());
  const auto seconds = std::min(configured_seconds, longest);
  return std::max(kMinFlushInterval, std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

std::string new_session_id() {
  return boost::uuids::to_string(boost::uuids::random_generator()());
}

TelemetryStatus status_of(const Telemetry& telemetry) {
  return {.enabled = telemetry.enabled(),
          .configured = telemetry.configured(),
          .queued = telemetry.queued(),
          .sessionId = telemetry.session_id()};
}

std::string outcome_text(const PostOutcome& outcome) {
  if (outcome.kind == PostOutcome::Kind::Status) return fmt::format("http {}", outcome.status);
  return fmt::format("transport: {}", outcome.text);
}

void mask_texts(TelemetryEvent& event, const KnownSecrets& secrets) {
  event.name = secrets.mask(event.name);
  for (std::optional<std::string>* text : {&event.status, &event.ruleId}) {
    if (*text) **text = secrets.mask(**text);
  }
}

// Whether one of the event's texts (name, status, rule) is longer than any the page sends.
bool holds_too_long_text(const TelemetryEvent& event) {
  // Counts bytes, not characters, and an absent text passes: 256 bytes are accepted, 257 are not.
  const auto too_long = [](const std::optional<std::string>& text) {
    return text && text->size() > kMaxEventTextBytes;
  };
  return event.name.size() > kMaxEventTextBytes || too_long(event.status) || too_long(event.ruleId);
}

}  // namespace

Telemetry::Telemetry(const config::TelemetryConfig& settings,
                     std::shared_ptr<const LearnedSecrets> secrets,
                     std::shared_ptr<const net::HttpClient> client, Runtime& runtime)
    : endpoint_(text::trim(settings.endpoint)),
      session_id_(new_session_id()),
      flush_interval_(flush_interval_of(settings.flushIntervalSeconds)),
      secrets_(std::move(secrets)),
      client_(std::move(client)),
      runtime_(&runtime) {
  enabled_.store(settings.enabled && !endpoint_.empty(), std::memory_order_relaxed);
}

Telemetry::Queued Telemetry::enqueue(TelemetryEvent event, std::size_t& queued_after) {
  if (holds_too_long_text(event)) {
    // queued() takes the same non-recursive mutex, so this branch has to run before the lock
    // below; calling it under that lock would deadlock.
    queued_after = queued();
    return Queued::TooLong;
  }
  std::lock_guard lock(queue_mutex_);
  queued_after = queue_.size();
  // The check and the append share one lock, so concurrent callers cannot overfill the queue: with
  // 199 waiting the event makes 200, with 200 it is refused.
  if (queue_.size() >= kMaxQueuedEvents) return Queued::Full;
  queue_.push_back(std::move(event));
  queued_after = queue_.size();
  return Queued::Added;
}

std::vector<TelemetryEvent> Telemetry::take_oldest(std::size_t max) {
  std::lock_guard lock(queue_mutex_);
  const std::size_t count = std::min(max, queue_.size());
  // Moves the events out before erasing their emptied slots. Once taken they belong to the caller,
  // so a later clear_queue no longer reaches them.
  std::vector<TelemetryEvent> taken(std::make_move_iterator(queue_.begin()),
                                    std::make_move_iterator(queue_.begin() + count));
  queue_.erase(queue_.begin(), queue_.begin() + count);
  return taken;
}

std::size_t Telemetry::queued() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

void Telemetry::clear_queue() {
  std::lock_guard lock(queue_mutex_);
  queue_.clear();
}

std::optional<Telemetry::FlushPermit> Telemetry::try_begin_flush() {
  bool expected = false;
  // The strong form cannot fail spuriously, which would skip a flush for no reason. Acquire pairs
  // with the release store in the permit's destructor, so this flush sees what the previous one
  // wrote.
  if (!flushing_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    return std::nullopt;
  }
  return FlushPermit(&flushing_);
}

void track_event(const std::shared_ptr<Telemetry>& telemetry, TelemetryEvent event) {
  if (!telemetry->enabled()) return;
  std::size_t queued = 0;
  // With 19 events waiting, the next one brings the count to 20 and starts a flush; with fewer,
  // the event waits for the periodic loop.
  const auto added = telemetry->enqueue(std::move(event), queued);
  // An event longer than any the page sends is dropped; it says nothing of the queue's room.
  if (added == Telemetry::Queued::TooLong) return;
  // A full queue drops the event but still asks for an upload to make room.
  if (added == Telemetry::Queued::Full || queued >= kFlushThreshold) {
    spawn_telemetry_flush(telemetry);
  }
}

TelemetryStatus set_telemetry_enabled(Telemetry& telemetry, bool enabled) {
  const bool on = enabled && telemetry.configured();
  telemetry.set_enabled_flag(on);
  // The flag goes off first: in the other order, an event tracked between the two steps would stay
  // queued.
  if (!on) clear_telemetry_queue(telemetry);
  return status_of(telemetry);
}

TelemetryStatus get_telemetry_status(const Telemetry& telemetry) {
  return status_of(telemetry);
}

void clear_telemetry_queue(Telemetry& telemetry) {
  telemetry.clear_queue();
}

std::string batch_body(const Telemetry& telemetry, const std::vector<TelemetryEvent>& events) {
  TelemetryBatch batch{.sessionId = telemetry.session_id(),
                       .appVersion = std::string(kAppVersion),
                       .platform = std::string(kPlatform),
                       .arch = std::string(kArch),
                       .events = events};
  // The page's texts are its own words, yet one may have picked up a key or an address with its
  // password (a failed command's status, say); none leaves the machine.
  const std::shared_ptr<const KnownSecrets> secrets = telemetry.secrets().snapshot();
  // Works on the batch's own copy, so the caller's events stay unmasked and a second attempt masks
  // them afresh with a new snapshot.
  for (TelemetryEvent& event : batch.events) mask_texts(event, *secrets);
  return json::dump(json::write(batch));
}

Task<PostOutcome> post_telemetry_batch(std::shared_ptr<Telemetry> telemetry,
                                       std::vector<TelemetryEvent> events) {
  net::HttpRequest request =
      net::HttpRequest::post(telemetry->endpoint(), batch_body(*telemetry, events));
  request.headers.emplace_back("Content-Type", "application/json");
  request.timeout = kPostTimeout;
  // Only the status matters: the transfer ends once the answer's head is in.
  request.on_head = [](const net::HttpResponse&) { return net::Flow::Stop; };
  const net::HttpResult result =
      co_await telemetry->client().send(telemetry->runtime(), std::move(request));
  if (!result.ok()) {
    co_return PostOutcome{.kind = PostOutcome::Kind::Transport,
                          .text = net::network_error_from_http(result.error()).message()};
  }
  if (result->status >= 200 && result->status <= 299) co_return PostOutcome{};
  co_return PostOutcome{.kind = PostOutcome::Kind::Status, .status = result->status};
}

Task<void> flush_telemetry(std::shared_ptr<Telemetry> telemetry) {
  // The permit lives in this coroutine's frame, so each exit below releases it.
  std::optional<Telemetry::FlushPermit> permit = telemetry->try_begin_flush();
  if (!permit) co_return;
  if (!telemetry->configured()) {
    clear_telemetry_queue(*telemetry);
    co_return;
  }
  const auto logger = log::get(log::kTelemetry);
  // Four passes of 50 cover a full queue of 200. A batch dropped for its status uses up a pass
  // too, and events arriving meanwhile may be left for a later flush.
  for (int pass = 0; pass < kMaxBatchesPerFlush; ++pass) {
    std::vector<TelemetryEvent> batch = telemetry->take_oldest(kMaxBatchEvents);
    if (batch.empty()) break;
    // Passes a copy, because the same events are needed again for the second attempt and for the
    // counts in the log.
    const PostOutcome first = co_await post_telemetry_batch(telemetry, batch);
    if (first.kind == PostOutcome::Kind::Sent) continue;
    if (first.kind == PostOutcome::Kind::Status) {
      logger->debug("telemetry: dropped {} events, endpoint answered {}", batch.size(),
                    first.status);
      continue;
    }
    // Only a transport failure is worth one more attempt; the batch is never queued again.
    const PostOutcome second = co_await post_telemetry_batch(telemetry, batch);
    if (second.kind == PostOutcome::Kind::Sent) continue;
    logger->debug("telemetry: dropped {} events after retry ({}; {})", batch.size(), first.text,
                  outcome_text(second));
  }
}

void spawn_telemetry_flush(const std::shared_ptr<Telemetry>& telemetry) {
  telemetry->runtime().spawn(flush_telemetry(telemetry));
}

Task<void> telemetry_loop(std::shared_ptr<Telemetry> telemetry,
                          std::shared_ptr<const platform::Clock> clock,
                          std::chrono::milliseconds interval) {
  // The next wait starts only after the flush has ended, so upload time adds to the interval, and
  // the first upload comes one interval after the start.
  for (;;) {
    co_await clock->sleep_for(interval);
    co_await flush_telemetry(telemetry);
  }
}

}  // namespace qo::telemetry
