#pragma once

// Trying the typed gateway values before anything is written: the models the gateway offers, and
// the full verdict of the connectivity test (URL and key rules, then list and probe together).

#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "gateway/context.h"
#include "gateway/gateway_probe.h"
#include "gateway/url_rules.h"
#include "net/http_client.h"

namespace qo::gateway {

struct ModelList {
  GatewayCheck gateway;
  std::vector<std::string> models;  // in the gateway's order, distinct, at most 200
  bool operator==(const ModelList&) const = default;
};
QO_RECORD(ModelList, gateway, models)

struct ConnectivityReport {
  gateway::EffectiveUrl url;
  gateway::KeyCheck key;
  std::optional<ModelList> models;      // absent when the requests were not made
  std::optional<GatewayCheck> gateway;  // absent when the requests were not made
  bool operator==(const ConnectivityReport&) const = default;
};
QO_RECORD(ConnectivityReport, url, key, models, gateway)

inline constexpr std::size_t kModelListBodyLimit = 512 * 1024;
inline constexpr std::size_t kMaxModels = 200;

// GETs the model list below the base URL. Never fails; only a 2xx answer is a success here.
Task<ModelList> list_gateway_models(GatewayContext ctx, GatewayProbeRequest request);

// The model ids of a 2xx body: "data" (or else "models") as an array of objects with an "id" or
// of strings; trimmed, masked of the request's secrets (once decoded from the JSON body) and
// redacted, blanks and repeats skipped, the first 200.
std::vector<std::string> model_ids(std::string_view body, const SecretMask& secrets);

// The URL and key verdicts and, when both allow it, the model list and the probe, sent at the
// same time to the base URL as typed.
Task<ConnectivityReport> test_connectivity(GatewayContext ctx, GatewayProbeRequest request);

// The address a tool will call for the typed base URL: Claude Code always speaks the Anthropic
// protocol, Codex CLI the configured gateway's.
gateway::EffectiveUrl preview_effective_url(const GatewayContext& ctx, std::string url,
                                            config::ToolKind tool);

}  // namespace qo::gateway
