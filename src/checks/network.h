#pragma once

// Reachability of what the later steps need: the npm registries, the company gateway and the
// CC Switch release feed. A probe only asks whether a server answers at all.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checks/context.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "machine/env_snapshot.h"
#include "machine/mirrors.h"
#include "net/http_client.h"

namespace qo::checks {

// The host of a text read as an absolute URL, else the text itself (trimmed).
std::string url_host(std::string_view text);

// The detail line of a probe: "{id}: {url} → HTTP {status} ({ms} ms)" and its shorter forms.
std::string format_probe_line(const machine::MirrorProbe& probe, const SecretMask& mask = {});

Task<CheckResult> check_network_npm(const CheckContext& ctx);
Task<CheckResult> check_network_gateway(const CheckContext& ctx);
Task<CheckResult> check_network_github(const CheckContext& ctx);

}  // namespace qo::checks
