#pragma once

// Reachability probes of the servers the later steps need, and the choice of one npm registry and
// one Node.js download mirror among those of the settings: the fastest that answers, but the
// official source whenever it is nearly as fast.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "core/json_record.h"
#include "core/result.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "secrets/mask.h"

namespace qo::machine {

// The outcome of one reachability probe.
struct MirrorProbe {
  std::string id;
  std::string url;
  bool reachable = false;
  std::optional<uint64_t> latencyMs;
  std::optional<uint16_t> httpStatus;
  std::optional<std::string> error;
  bool operator==(const MirrorProbe&) const = default;
};
QO_RECORD(MirrorProbe, id, url, reachable, latencyMs, httpStatus, error)

// The limit of one probe request: `probeTimeoutMs`, or 4 s when that is 0.
std::chrono::milliseconds probe_time_limit(uint64_t probe_timeout_ms);

// One probe: HEAD, and one GET instead when the server answers HEAD with 405 or 501. Any status
// counts as reachable; the body is never read; the latency is measured on `clock`. Never fails: a
// failure is inside the record, its text masked by `mask`.
Task<MirrorProbe> probe_url(Runtime& rt, const net::HttpClient& client,
                            const platform::Clock& clock, std::chrono::milliseconds limit,
                            std::string id, std::string url, SecretMask mask = {});

struct MirrorSelection {
  config::MirrorEntry npmRegistry;
  config::MirrorEntry nodeDist;
  // The npm probes in list order, then the Node.js probes in list order.
  std::vector<MirrorProbe> probes;
};
QO_RECORD(MirrorSelection, npmRegistry, nodeDist, probes)

// How much slower than the fastest the official source may be and still be chosen.
inline constexpr uint64_t kOfficialPreferenceMs = 150;

// Probes every entry at once; one probe per entry, in list order.
Task<std::vector<MirrorProbe>> probe_mirror_list(Runtime& rt, const net::HttpClient& client,
                                                 const platform::Clock& clock,
                                                 const std::vector<config::MirrorEntry>& entries,
                                                 std::chrono::milliseconds limit,
                                                 SecretMask mask = {});

// The candidate with the lowest latency among those whose first probe of the same URL answered
// (earlier wins a tie), unless the first reachable "official" candidate is within 150 ms of it;
// the first candidate when none answered; nothing without candidates.
std::optional<config::MirrorEntry> choose_mirror(const std::vector<config::MirrorEntry>& candidates,
                                                 const std::vector<MirrorProbe>& probes);

// Probes both lists at once and chooses one entry of each. `avoid` (trimmed, when not empty)
// removes the registry of that id from the choice unless it is the only one. Never fails: an
// empty list gives the built-in official entry.
Task<MirrorSelection> select_mirrors(Runtime& rt, const net::HttpClient& client,
                                     const platform::Clock& clock, const config::Mirrors& mirrors,
                                     const std::optional<std::string>& avoid, SecretMask mask = {});

}  // namespace qo::machine
