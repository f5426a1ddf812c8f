#include "gateway/model_list.h"

#include <unordered_set>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/logging.h"
#include "core/text.h"
#include "gateway/preset.h"

namespace qo::gateway {
namespace {

std::string_view list_endpoint(config::GatewayProtocol protocol) {
  return protocol == config::GatewayProtocol::AnthropicMessages ? "/v1/models" : "/models";
}

const json::Value* model_array(const json::Value& body) {
  if (!body.is_object()) return nullptr;
  for (const char* name : {"data", "models"}) {
    const auto found = body.find(name);
    if (found != body.end() && found->is_array()) return &*found;
  }
  return nullptr;
}

// The preview as a command answers it: the typed text masked as an address is shown, and the URL
// to use masked of every secret known by its value (one the program learned elsewhere, a key
// pasted into the query). The URL is the one the tools will use: the patterns are left to the
// typed text.
EffectiveUrl shown_preview(std::string_view url, config::GatewayProtocol protocol,
                           const config::AppConfig& settings, const SecretMask& mask) {
  EffectiveUrl preview = compute_effective_url(url, protocol, settings, mask);
  preview.effectiveUrl = mask.mask_values(preview.effectiveUrl);
  return preview;
}

}  // namespace

std::vector<std::string> model_ids(std::string_view body, const SecretMask& secrets) {
  std::vector<std::string> ids;
  const json::Value parsed = json::Value::parse(body, nullptr, false);
  if (parsed.is_discarded()) return ids;
  const json::Value* list = model_array(parsed);
  if (list == nullptr) return ids;
  std::unordered_set<std::string> taken;
  for (const json::Value& element : *list) {
    const json::Value* id = &element;
    if (element.is_object()) {
      const auto found = element.find("id");
      if (found == element.end()) continue;
      id = &*found;
    }
    if (!id->is_string()) continue;
    const std::string_view trimmed = text::trim(id->get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    std::string shown = secrets.mask(trimmed);
    if (!taken.insert(shown).second) continue;
    ids.push_back(std::move(shown));
    if (ids.size() >= kMaxModels) break;
  }
  return ids;
}

Task<ModelList> list_gateway_models(GatewayContext ctx, GatewayProbeRequest request) {
  const SecretMask secrets = request_secrets(request, ctx.secrets);
  GatewayExchange exchange = co_await exchange_with_gateway(
      ctx.runtime, ctx.client, ctx.clock, request, secrets, list_endpoint(request.protocol),
      net::HttpRequest::get({}), kModelListBodyLimit);
  const auto logger = log::get(log::kVerify);
  ModelList list;
  if (exchange.refused) {
    logger->info("model list refused: base URL is not https");
    list.gateway = {.ok = false, .errorClass = ErrorClass::NotHttps};
    co_return list;
  }
  if (exchange.failure) {
    list.gateway = classify_transport_error(*exchange.failure, secrets);
  } else if (exchange.status >= 200 && exchange.status <= 299) {
    list.gateway = {.ok = true, .httpStatus = exchange.status};
    list.models = model_ids(exchange.body, secrets);
  } else {
    const GatewayCheck verdict = classify_http_status(exchange.status, exchange.body, secrets);
    list.gateway = {.ok = false,
                    .httpStatus = exchange.status,
                    .errorClass = verdict.errorClass.value_or(ErrorClass::Unknown),
                    .message = verdict.message};
  }
  list.gateway.latencyMs = exchange.latency_ms;
  logger->debug(
      "model list: status={} class={} models={} latency={}ms",
      optional_log_text(list.gateway.httpStatus ? std::optional<uint64_t>(*list.gateway.httpStatus)
                                                : std::nullopt),
      optional_log_text(list.gateway.errorClass), list.models.size(),
      optional_log_text(list.gateway.latencyMs));
  co_return list;
}

Task<ConnectivityReport> test_connectivity(GatewayContext ctx, GatewayProbeRequest request) {
  // The request's secrets join the command's once: the two exchanges below add them again to
  // copies that share the matcher made here, so a long key is made ready to be looked for once.
  ctx.secrets = request_secrets(request, std::move(ctx.secrets));
  ConnectivityReport report{
      .url = shown_preview(request.baseUrl, request.protocol, ctx.config, ctx.secrets),
      .key = gateway::validate_api_key(request.apiKey)};
  if (report.url.rule == gateway::UrlRule::Invalid || !report.key.valid) co_return report;
  using namespace boost::asio::experimental::awaitable_operators;
  auto [models, gateway] = co_await (list_gateway_models(ctx, request) &&
                                     probe_gateway(ctx.runtime, ctx.client, ctx.clock, request,
                                                   request_secrets(request, ctx.secrets)));
  report.models = std::move(models);
  report.gateway = std::move(gateway);
  co_return report;
}

gateway::EffectiveUrl preview_effective_url(const GatewayContext& ctx, std::string url,
                                            config::ToolKind tool) {
  const auto protocol = gateway::gateway_preset_for_tool(ctx.config.gateway, tool).protocol;
  return shown_preview(url, protocol, ctx.config, ctx.secrets);
}

}  // namespace qo::gateway
