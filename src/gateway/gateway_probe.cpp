/*
 * Sends one small generation request to a typed gateway address and turns the outcome into a
 * verdict with an error class, a masked message and a latency. probe_gateway builds the body;
 * exchange_with_gateway checks the address, adds the key and sends; then classify_transport_error
 * or classify_http_status judges what came back. Two orders must hold: the address is judged
 * before the key is put into a header, and text is masked before it is cut.
 */
#include "gateway/gateway_probe.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/time.h"
#include "core/utf8.h"
#include "net/web_url.h"
#include "secrets/address_secrets.h"

namespace qo::gateway {
namespace {

constexpr std::size_t kMessageChars = 300;
constexpr std::string_view kAnthropicVersion = "2023-06-01";

std::string_view probe_endpoint(config::GatewayProtocol protocol) {
  switch (protocol) {
    case config::GatewayProtocol::Responses: return "/responses";
    case config::GatewayProtocol::ChatCompletions: return "/chat/completions";
    case config::GatewayProtocol::AnthropicMessages: return "/v1/messages";
  }
  return "/responses";
}

// The smallest generation: keys in byte order of their names.
std::string probe_body(config::GatewayProtocol protocol, const std::string& model) {
  json::Value body = json::Value::object();
  // Responses takes the prompt as one string and has its own name for the token limit; the other
  // two protocols share max_tokens and a list of messages.
  if (protocol == config::GatewayProtocol::Responses) {
    body["input"] = "ping";
    body["max_output_tokens"] = 16;
  } else {
    body["max_tokens"] = 1;
    json::Value message = json::Value::object();
    message["content"] = "ping";
    message["role"] = "user";
    body["messages"] = json::Value::array({message});
  }
  body["model"] = model;
  return json::dump(body);
}

bool is_loopback(const net::WebUrl& url) {
  const std::string host = url.host_name();
  if (iequals_ascii(host, "localhost")) return true;
  if (host == "::1") return true;
  // Hosts that are IPv4 addresses are written back as four decimals.
  const bool dotted = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos &&
                      std::count(host.begin(), host.end(), '.') == 3;
  return dotted && host.starts_with("127.");
}

}  // namespace

// The exchange and the classifiers mask with just the mask handed to them, so the typed key and
// address have to be added here before a request starts.
SecretMask request_secrets(const GatewayProbeRequest& request, SecretMask mask) {
  mask.own().add_key(request.apiKey);
  add_typed_address(mask.own(), request.baseUrl);
  return mask;
}

// An endpoint that is already there is not added twice: for "/responses", both "host/v1/" and
// "host/v1/responses#" end as "host/v1/responses". The "#" signs go before the slashes, so a final
// "/#" is removed whole.
std::string gateway_endpoint_url(std::string_view base_url, std::string_view endpoint) {
  std::string_view base = text::trim(base_url);
  while (base.ends_with('#')) base.remove_suffix(1);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.ends_with(endpoint)) return std::string(base);
  return std::string(base) + std::string(endpoint);
}

// Plain http passes only for a loopback host, whose traffic stays on the machine. A scheme other
// than http and https counts as insecure.
bool is_insecure(const net::WebUrl& url) {
  if (url.scheme == "https") return false;
  if (url.scheme == "http") return !is_loopback(url);
  return true;
}

// The headers are appended, not replaced, so call this once per request. For the Anthropic
// protocol the key goes out in both forms, and a gateway that reads either one finds it.
void apply_gateway_auth_headers(net::HttpRequest& request, config::GatewayProtocol protocol,
                                std::string_view key) {
  request.headers.emplace_back("authorization", "Bearer " + std::string(key));
  if (protocol == config::GatewayProtocol::AnthropicMessages) {
    request.headers.emplace_back("x-api-key", std::string(key));
    request.headers.emplace_back("anthropic-version", std::string(kAnthropicVersion));
  }
}

namespace {

// The answer's body as it came, its first `limit` bytes.
struct RawAnswer {
  std::optional<net::HttpFailure> failure;
  uint16_t status = 0;
  std::string bytes;
};

Task<RawAnswer> read_bytes_capped(Runtime& rt, const net::HttpClient& client,
                                  net::HttpRequest request, std::size_t limit) {
  // Shared with the callback, which is moved into the client along with the request, while the
  // bytes are still needed here after the send.
  auto bytes = std::make_shared<std::string>();
  bytes->reserve(1024);
  request.on_chunk = [bytes, limit](std::string_view chunk) {
    // std::min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8 bytes held,
    // a chunk of 5 adds its first 2 and stops the transfer.
    bytes->append(chunk.substr(0, limit - std::min(limit, bytes->size())));
    return bytes->size() >= limit ? net::Flow::Stop : net::Flow::Continue;
  };
  net::HttpResult result = co_await client.send(rt, std::move(request));
  RawAnswer answer;
  if (result.ok()) {
    answer.status = result->status;
  } else if (const net::HttpResponse* partial = result.partial()) {
    answer.status = partial->status;  // the body broke off: keep what arrived
  } else {
    // Without even a partial response there is no status to judge, so it stays 0 and no bytes are
    // handed on.
    answer.failure = result.error();
    co_return answer;
  }
  answer.bytes = std::move(*bytes);
  co_return answer;
}

}  // namespace

Task<GatewayAnswer> read_body_capped(Runtime& rt, const net::HttpClient& client,
                                     net::HttpRequest request, std::size_t limit) {
  RawAnswer raw = co_await read_bytes_capped(rt, client, std::move(request), limit);
  // A moved-from optional still counts as holding a value, so the later test of raw.failure still
  // tells whether there was one. The decoding is lossy because the limit may cut a character in
  // two.
  co_return GatewayAnswer{.failure = std::move(raw.failure),
                          .status = raw.status,
                          .body = raw.failure ? std::string() : decode_utf8_lossy(raw.bytes)};
}

Task<GatewayExchange> exchange_with_gateway(Runtime& rt, const net::HttpClient& client,
                                            const platform::Clock& clock,
                                            const GatewayProbeRequest& request,
                                            const SecretMask& secrets, std::string_view endpoint,
                                            net::HttpRequest http, std::size_t limit) {
  GatewayExchange exchange;
  std::string url = gateway_endpoint_url(request.baseUrl, endpoint);
  auto parsed = net::parse_web_url(url);
  // Refused before the key is put into a header. An address that does not parse is no refusal; it
  // is reported below as a failure.
  if (parsed.ok() && is_insecure(*parsed)) {
    exchange.refused = true;
    co_return exchange;
  }
  const auto start = clock.now();
  if (!parsed.ok()) {
    // The client refuses it with the same text; nothing more is set up for it.
    exchange.failure = net::HttpFailure::builder(parsed.error().message());
    exchange.latency_ms = whole_millis(clock.now() - start);
    co_return exchange;
  }
  http.url = std::move(url);
  http.timeout = kGatewayRequestLimit;
  // A Location could carry the key to another host or to plain HTTP; a proxy would see a plain
  // HTTP request whole.
  http.redirects = net::Redirects::Return;
  if (parsed->scheme == "http") http.proxy = net::ProxyUse::Direct;
  apply_gateway_auth_headers(http, request.protocol, text::trim(request.apiKey));
  // Read a little past the limit and masked before the cut: a secret, or a run of one, that goes
  // on across the cut is masked up to it.
  RawAnswer answer =
      co_await read_bytes_capped(rt, client, std::move(http), limit + kSecretRunReach);
  exchange.failure = std::move(answer.failure);
  exchange.status = answer.status;
  if (!exchange.failure) {
    // Decoding comes last, because the cut at `limit` may fall inside a character.
    exchange.body = decode_utf8_lossy(secrets.mask_values_in_head(answer.bytes, limit));
  }
  // Covers the reading of the body, not merely the wait for the head.
  exchange.latency_ms = whole_millis(clock.now() - start);
  co_return exchange;
}

bool mentions_model(std::string_view text) {
  return to_lower_ascii(text).find("model") != std::string::npos;
}

std::optional<std::string> extract_error_message(std::string_view body) {
  // With exceptions turned off, a body that is not JSON gives a discarded value.
  json::Value parsed = json::Value::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  // The order settles which member wins. For {"error":"no such model"} the first pointer throws,
  // since a string has no members, and the second finds the text.
  for (const char* pointer : {"/error/message", "/error", "/message", "/detail"}) {
    const json::Value* value = nullptr;
    try {
      value = &parsed.at(json::Value::json_pointer(pointer));
    } catch (const json::Value::exception&) {
      continue;  // no such member
    }
    if (!value->is_string()) continue;
    const std::string& found = value->get_ref<const std::string&>();
    // A blank message ends the search without trying the later members; summarize_error_body then
    // falls back on the whole body.
    if (text::trim(found).empty()) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

std::optional<std::string> summarize_error_body(std::string_view body, const SecretMask& secrets) {
  const std::string source = extract_error_message(body).value_or(std::string(body));
  // Masked before blanks are folded and the text is cut, since either step could alter a secret so
  // that the mask no longer recognises it.
  const std::string redacted = secrets.mask(source);
  std::string joined;
  for (std::string_view word : text::split_whitespace(redacted)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (joined.empty()) return std::nullopt;
  const auto cs = text::chars(joined);
  // 300 pieces from text::chars stay whole; of 301, the first 300 are kept and an ellipsis
  // follows.
  if (cs.size() <= kMessageChars) return joined;
  std::string cut;
  for (std::size_t i = 0; i < kMessageChars; ++i) cut += cs[i];
  return cut + "\u2026";
}

GatewayCheck classify_http_status(uint16_t status, std::string_view body,
                                  const SecretMask& secrets) {
  GatewayCheck check{.ok = false, .httpStatus = status};
  if (status >= 200 && status <= 299) {
    check.ok = true;
    return check;
  }
  auto fail = [&](ErrorClass cls) {
    check.ok = false;
    check.errorClass = cls;
  };
  switch (status) {
    case 400:
    case 422:
      // A complaint about the model is taken as a sign that the address and protocol fit, so the
      // check passes. Without that word the gateway is taken to have rejected the form of the
      // request.
      if (mentions_model(body))
        check.ok = true;
      else
        fail(ErrorClass::ProtocolMismatch);
      break;
    case 401:
    case 403: fail(ErrorClass::Auth); break;
    case 404: {
      // Only the extracted message counts here, not the whole body: an HTML "not found" page that
      // happens to contain "model" is not JSON and gives NotFound.
      const auto message = extract_error_message(body);
      if (message && mentions_model(*message))
        check.ok = true;
      else
        fail(ErrorClass::NotFound);
      break;
    }
    case 405:
    case 410: fail(ErrorClass::NotFound); break;
    // This status comes from a proxy on the way, not from the gateway, so it is not classed as
    // Auth.
    case 407: fail(ErrorClass::Network); break;
    case 408: fail(ErrorClass::Timeout); break;
    case 429: fail(ErrorClass::RateLimited); break;
    // The exchange returns redirects instead of following them, so a 3xx status ends here as
    // Unknown.
    default: fail(status >= 500 && status <= 599 ? ErrorClass::ServerError : ErrorClass::Unknown);
  }
  // Set for a passed check too: a 400 that names the model is ok and still carries the gateway's
  // explanation.
  check.message = summarize_error_body(body, secrets);
  return check;
}

GatewayCheck classify_transport_error(const net::HttpFailure& failure, const SecretMask& secrets) {
  // The description is cut to a length: the cause it quotes is masked before the cut, so no part
  // of a secret is left at it.
  GatewayCheck check{.ok = false, .message = net::describe_http_error(failure, secrets)};
  // TLS trouble is recognised by words in the description, so a change to the wording of
  // describe_http_error can change the class.
  const std::string lower = to_lower_ascii(*check.message);
  const bool tls =
      lower.find("certificate") != std::string::npos || lower.find("tls") != std::string::npos ||
      lower.find("ssl") != std::string::npos || lower.find("handshake") != std::string::npos;
  // The order decides mixed cases. A request that could not be built was not sent, so words in its
  // description say nothing about TLS; a handshake that timed out counts as Tls, not Timeout.
  if (failure.kind == net::HttpErrorKind::Builder)
    check.errorClass = ErrorClass::Unknown;
  else if (tls)
    check.errorClass = ErrorClass::Tls;
  else if (failure.timeout)
    check.errorClass = ErrorClass::Timeout;
  else
    check.errorClass = ErrorClass::Network;
  return check;
}

std::string optional_log_text(std::optional<uint64_t> value) {
  return value ? fmt::format("Some({})", *value) : "None";
}

std::string optional_log_text(std::optional<ErrorClass> value) {
  if (!value) return "None";
  return fmt::format("Some({})", enum_identifier(*value));
}

Task<GatewayCheck> probe_gateway(Runtime& rt, const net::HttpClient& client,
                                 const platform::Clock& clock, GatewayProbeRequest request,
                                 SecretMask secrets) {
  // The address is left empty here; exchange_with_gateway fills it in after its checks.
  net::HttpRequest http = net::HttpRequest::post({}, probe_body(request.protocol, request.model));
  http.headers.emplace_back("content-type", "application/json");
  GatewayExchange exchange = co_await exchange_with_gateway(rt, client, clock, request, secrets,
                                                            probe_endpoint(request.protocol),
                                                            std::move(http), kProbeBodyLimit);
  const auto logger = log::get(log::kVerify);
  // Nothing was sent, so the result has neither a status nor a latency.
  if (exchange.refused) {
    logger->info("gateway probe refused: base URL is not https");
    co_return GatewayCheck{.ok = false, .errorClass = ErrorClass::NotHttps};
  }
  // An answer whose body broke off has no `failure` and is judged by its status.
  GatewayCheck check = exchange.failure
                           ? classify_transport_error(*exchange.failure, secrets)
                           : classify_http_status(exchange.status, exchange.body, secrets);
  check.latencyMs = exchange.latency_ms;
  // Logs the status, class and latency, but not the address, the key or the gateway's message.
  logger->debug("gateway probe: status={} class={} latency={}ms",
                optional_log_text(check.httpStatus ? std::optional<uint64_t>(*check.httpStatus)
                                                   : std::nullopt),
                optional_log_text(check.errorClass), optional_log_text(check.latencyMs));
  co_return check;
}

}  // namespace qo::gateway
