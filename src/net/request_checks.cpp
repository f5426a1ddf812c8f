#include "net/request_checks.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "net/web_url.h"

namespace qo::net {

namespace {

// RFC 9110 token: the characters a method or a header name may hold.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A header value may not hold control characters other than tab, nor DEL: a line break would let
// the value write further headers.
bool is_header_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

}  // namespace

std::optional<HttpFailure> check_request(const HttpRequest& request) {
  if (!is_token(request.method)) return HttpFailure::builder("invalid HTTP method");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return HttpFailure::builder("invalid HTTP header name");
    // The value itself stays out of the message: it may be a key.
    if (!is_header_value(value)) {
      return HttpFailure::builder(fmt::format("invalid HTTP header value for {}", name));
    }
  }
  return std::nullopt;
}

std::variant<RequestTarget, HttpFailure> check_target(std::string_view url, Schemes schemes) {
  auto parsed = parse_web_url(url);
  if (!parsed.ok()) return HttpFailure::builder(parsed.error().message());
  const WebUrl& address = *parsed;
  const bool scheme_allowed =
      address.scheme == "https" || (address.scheme == "http" && schemes == Schemes::HttpAndHttps);
  if (!scheme_allowed) return HttpFailure::builder("URL scheme is not allowed");
  const uint16_t port = address.port.value_or(address.scheme == "https" ? 443 : 80);
  return RequestTarget{.url = address.href(),
                       .scheme = address.scheme,
                       .origin = fmt::format("{}://{}:{}", address.scheme, address.host, port)};
}

}  // namespace qo::net
