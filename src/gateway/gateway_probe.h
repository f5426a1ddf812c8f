#pragma once

// One minimal request to the company gateway: does it accept this key, on this protocol, at this
// base URL? The outcome is condensed into a `GatewayCheck` whose message is free of the key. The
// building blocks are shared with the model list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "core/error_class.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "net/web_url.h"
#include "platform/clock.h"
#include "secrets/mask.h"

namespace qo::gateway {

// The gateway values as typed.
struct GatewayProbeRequest {
  std::string baseUrl;
  std::string apiKey;
  std::string model;
  config::GatewayProtocol protocol = config::GatewayProtocol::Responses;
  bool operator==(const GatewayProbeRequest&) const = default;
};
QO_RECORD(GatewayProbeRequest, baseUrl, apiKey, model, protocol)

// The mask of every text made of a gateway's answer to one request: the command's (what the
// program has learned: the settings' addresses, the proxies' passwords, ...) with the request's
// key and the password of its base URL (a gateway may quote its address back) as its own.
SecretMask request_secrets(const GatewayProbeRequest& request, SecretMask mask);

struct GatewayCheck {
  bool ok = false;
  std::optional<uint16_t> httpStatus;  // absent when no answer came
  std::optional<uint64_t> latencyMs;   // absent only when the URL was refused
  std::optional<ErrorClass> errorClass;
  std::optional<std::string> message;  // condensed, secret-free
  bool operator==(const GatewayCheck&) const = default;
};
QO_RECORD(GatewayCheck, ok, httpStatus, latencyMs, errorClass, message)

inline constexpr std::size_t kProbeBodyLimit = 16 * 1024;
inline constexpr std::chrono::seconds kGatewayRequestLimit{45};

// Sends one "ping" generation to the protocol's endpoint below the base URL, its latency timed on
// `clock`. Never fails: a refused URL, a transport error and every HTTP answer are a
// `GatewayCheck`, its message masked of `secrets` (those of the command, the request's among them).
Task<GatewayCheck> probe_gateway(Runtime& rt, const net::HttpClient& client,
                                 const platform::Clock& clock, GatewayProbeRequest request,
                                 SecretMask secrets);

// True when the key must not be sent to `url`: any scheme but https, except plain http to
// "localhost" or a loopback address.
bool is_insecure(const net::WebUrl& url);

// "authorization: Bearer <key>"; for Anthropic Messages also "x-api-key" and "anthropic-version".
void apply_gateway_auth_headers(net::HttpRequest& request, config::GatewayProtocol protocol,
                                std::string_view key);

// What came back for a gateway request: the transport failure when no answer came, else the
// status and the body's first `limit` bytes as text (invalid UTF-8 as U+FFFD). A failure while
// the body arrives keeps what was read.
struct GatewayAnswer {
  std::optional<net::HttpFailure> failure;
  uint16_t status = 0;
  std::string body;
};
Task<GatewayAnswer> read_body_capped(Runtime& rt, const net::HttpClient& client,
                                     net::HttpRequest request, std::size_t limit);

// The status's verdict on its own (latency not set); `body` is already masked, and the message
// taken from it is masked of the request's secrets again once decoded.
GatewayCheck classify_http_status(uint16_t status, std::string_view body,
                                  const SecretMask& secrets);
// True when the text, ASCII letters lower-cased, contains "model".
bool mentions_model(std::string_view text);
// The first JSON string of "/error/message", "/error", "/message", "/detail" in a JSON body;
// nothing when the body is not JSON, has none, or the first found is blank.
std::optional<std::string> extract_error_message(std::string_view body);
// The error message (or the whole body) masked of the request's secrets and redacted, white space
// collapsed, cut to 300 characters and "…"; nothing when empty. The message is masked after it is
// decoded from the JSON body, where a secret may have stood escaped.
std::optional<std::string> summarize_error_body(std::string_view body, const SecretMask& secrets);
// A failed transfer's verdict (latency not set): "unknown" for a request that could not be built,
// "tls" when the description speaks of certificates, TLS, SSL or handshakes, else "timeout" or
// "network". The description, which may quote the address, is masked of the request's secrets,
// before it is cut too.
GatewayCheck classify_transport_error(const net::HttpFailure& failure, const SecretMask& secrets);

// The shared first steps of a gateway request: the base trimmed of blanks, then of trailing "#",
// then of trailing "/", followed by `endpoint` unless it already ends with it.
std::string gateway_endpoint_url(std::string_view base_url, std::string_view endpoint);

// One exchange with the gateway as the probe and the model list make it: the URL parsed (a text
// that is not a URL fails as a request that could not be built, with nothing sent), refused when
// insecure, the request sent with the key trimmed, no redirect followed and, for plain HTTP, no
// proxy; the body masked of every secret `secrets` knows by its value (the request's key among
// them, `request_secrets`), then cut to `limit` bytes (read a little further, so a secret that
// goes on across the cut is masked up to it); the latency timed on `clock`.
struct GatewayExchange {
  bool refused = false;  // nothing was sent and no time taken
  std::optional<net::HttpFailure> failure;
  uint16_t status = 0;
  std::string body;
  uint64_t latency_ms = 0;
};
Task<GatewayExchange> exchange_with_gateway(Runtime& rt, const net::HttpClient& client,
                                            const platform::Clock& clock,
                                            const GatewayProbeRequest& request,
                                            const SecretMask& secrets, std::string_view endpoint,
                                            net::HttpRequest http, std::size_t limit);

// Log-line forms: "Some(404)" or "None"; a class by its variant name, "Some(NotHttps)".
std::string optional_log_text(std::optional<uint64_t> value);
std::string optional_log_text(std::optional<ErrorClass> value);

}  // namespace qo::gateway
