#pragma once

// Reachability of what the later steps need: the npm registries, the company gateway and the
// CC Switch release feed. A probe only asks whether a server answers at all.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checks/check_result.h"
#include "checks/context.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "net/http_client.h"

namespace qo::checks {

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
// counts as reachable; the body is never read. Never fails: a failure is inside the record.
Task<MirrorProbe> probe_url(Runtime& rt, const net::HttpClient& client,
                            std::chrono::milliseconds limit, std::string id, std::string url);

// The host of a text read as an absolute URL, else the text itself (trimmed).
std::string url_host(std::string_view text);

// The detail line of a probe: "{id}: {url} → HTTP {status} ({ms} ms)" and its shorter forms.
std::string format_probe_line(const MirrorProbe& probe);

Task<CheckResult> check_network_npm(const CheckContext& ctx);
Task<CheckResult> check_network_gateway(const CheckContext& ctx);
Task<CheckResult> check_network_github(const CheckContext& ctx);

}  // namespace qo::checks
