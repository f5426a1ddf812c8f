#pragma once

// Wizard telemetry: small events the page reports (step, outcome, duration, failure class, rule)
// queued in memory and posted in JSON batches to the company endpoint. Nothing happens without a
// configured endpoint; the user's opt-in (set_telemetry_enabled) decides from the welcome screen
// on. A batch carries the events' six fields and the session id, version, platform and
// architecture, never a key, a credential or a file's content: the events' texts are masked on
// their way out.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "core/error_class.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "core/wizard_step.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "secrets/learned_secrets.h"

namespace qo::telemetry {

// The most events waiting for upload; more are dropped.
inline constexpr std::size_t kMaxQueuedEvents = 200;
// The most bytes of text one event may carry in each of its name, status and rule: the page's
// events carry a few words. A longer one is dropped as at a full queue, so the waiting events
// hold at most 200 times three such texts whatever reaches them.
inline constexpr std::size_t kMaxEventTextBytes = 256;
// From this many queued events on, every new event starts a one-shot flush.
inline constexpr std::size_t kFlushThreshold = 20;
// The most events in one batch, and the most batches one flush posts.
inline constexpr std::size_t kMaxBatchEvents = 50;
inline constexpr int kMaxBatchesPerFlush = 4;
// The shortest periodic flush interval, and the limit on one upload request.
inline constexpr std::chrono::seconds kMinFlushInterval{5};
inline constexpr std::chrono::seconds kPostTimeout{5};

// One event as the page sends it.
struct TelemetryEvent {
  std::string name;
  std::optional<WizardStep> step;
  std::optional<std::string> status;
  std::optional<std::uint64_t> durationMs;
  std::optional<ErrorClass> errorClass;
  std::optional<std::string> ruleId;
  bool operator==(const TelemetryEvent&) const = default;
};
QO_RECORD(TelemetryEvent, name, step, status, durationMs, errorClass, ruleId)
// Read as the settings are: of a member given twice, the later value counts.
QO_REPEATED_KEYS_KEEP_LATER(TelemetryEvent)

// The answer of set_telemetry_enabled and get_telemetry_status.
struct TelemetryStatus {
  bool enabled = false;
  bool configured = false;
  std::uint64_t queued = 0;
  std::string sessionId;
};
QO_RECORD(TelemetryStatus, enabled, configured, queued, sessionId)

// The body of one upload.
struct TelemetryBatch {
  std::string sessionId;
  std::string appVersion;
  std::string platform;
  std::string arch;
  std::vector<TelemetryEvent> events;
};
QO_RECORD(TelemetryBatch, sessionId, appVersion, platform, arch, events)

// The one telemetry state of the process, shared by the commands and every flush task.
class Telemetry {
 public:
  // From the settings' telemetry section: the endpoint trimmed, a fresh random session id, the
  // flush interval of at least 5 s; switched on only with `enabled` and an endpoint. An event's
  // texts are masked of what `secrets` knows when they are posted (what the program has learned).
  // Uploads go through `client`; flush tasks run on `runtime`, which must outlive every task
  // started here.
  Telemetry(const config::TelemetryConfig& settings, std::shared_ptr<const LearnedSecrets> secrets,
            std::shared_ptr<const net::HttpClient> client, Runtime& runtime);
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  const std::string& endpoint() const { return endpoint_; }
  bool configured() const { return !endpoint_.empty(); }
  const std::string& session_id() const { return session_id_; }
  std::chrono::seconds flush_interval() const { return flush_interval_; }
  const net::HttpClient& client() const { return *client_; }
  const LearnedSecrets& secrets() const { return *secrets_; }
  Runtime& runtime() const { return *runtime_; }

  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void set_enabled_flag(bool on) { enabled_.store(on, std::memory_order_relaxed); }

  enum class Queued { Added, Full, TooLong };
  // Appends the event unless 200 are waiting or one of its texts is longer than
  // `kMaxEventTextBytes`; `queued_after` is the count afterwards.
  Queued enqueue(TelemetryEvent event, std::size_t& queued_after);
  // Takes out the oldest events, at most `max`; the rest keep their order.
  std::vector<TelemetryEvent> take_oldest(std::size_t max);
  std::size_t queued() const;
  void clear_queue();

  // Held by the one flush that is uploading; released when dropped (also when the task holding
  // it is destroyed before it ends).
  class FlushPermit {
   public:
    explicit FlushPermit(std::atomic<bool>* held) : held_(held) {}
    FlushPermit(FlushPermit&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    FlushPermit& operator=(FlushPermit&&) = delete;
    ~FlushPermit() {
      if (held_ != nullptr) held_->store(false, std::memory_order_release);
    }

   private:
    std::atomic<bool>* held_;
  };
  // The permit, or nothing when another flush holds it; never waits.
  std::optional<FlushPermit> try_begin_flush();

 private:
  std::string endpoint_;
  std::string session_id_;
  std::chrono::seconds flush_interval_;
  std::shared_ptr<const LearnedSecrets> secrets_;
  std::shared_ptr<const net::HttpClient> client_;
  Runtime* runtime_;
  mutable std::mutex queue_mutex_;
  std::deque<TelemetryEvent> queue_;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> enabled_{false};
};

// The three commands.
void track_event(const std::shared_ptr<Telemetry>& telemetry, TelemetryEvent event);
TelemetryStatus set_telemetry_enabled(Telemetry& telemetry, bool enabled);
TelemetryStatus get_telemetry_status(const Telemetry& telemetry);

// Empties the queue.
void clear_telemetry_queue(Telemetry& telemetry);

// The outcome of one upload: sent (a 2xx answer), another status, or no answer at all.
struct PostOutcome {
  enum class Kind { Sent, Status, Transport };
  Kind kind = Kind::Sent;
  std::uint16_t status = 0;
  std::string text;  // for Transport: "network error: <kind word>"
};

// The compact JSON text of the batch of `events`, each event's name, status and rule masked of
// every secret (a key, a token, a credential, a password in an address).
std::string batch_body(const Telemetry& telemetry, const std::vector<TelemetryEvent>& events);

// One POST of a batch to the endpoint as configured, limited to 5 s; the answer's body is not
// read.
Task<PostOutcome> post_telemetry_batch(std::shared_ptr<Telemetry> telemetry,
                                       std::vector<TelemetryEvent> events);

// Uploads what is queued: at most 4 batches of at most 50, oldest first; a batch that fails in
// transport is posted once more, any other failure drops it. Ends at once when another flush is
// uploading. Never fails.
Task<void> flush_telemetry(std::shared_ptr<Telemetry> telemetry);

// Starts one flush as a task of its own and forgets it.
void spawn_telemetry_flush(const std::shared_ptr<Telemetry>& telemetry);

// Forever: wait `interval` on `clock`, then flush.
Task<void> telemetry_loop(std::shared_ptr<Telemetry> telemetry,
                          std::shared_ptr<const platform::Clock> clock,
                          std::chrono::milliseconds interval);

}  // namespace qo::telemetry
