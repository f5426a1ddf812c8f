#include "net/request_checks.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include <fmt/format.h>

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

std::variant<RequestTarget, HttpFailure> check_target(const std::string& url, Schemes schemes) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return HttpFailure::builder("out of memory");
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return HttpFailure::builder(curl_url_strerror(rc));
  }
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(u.get(), which, &text, flags) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
  };
  RequestTarget target;
  target.scheme = part(CURLUPART_SCHEME, 0);
  target.origin = target.scheme + "://" + part(CURLUPART_HOST, 0) + ":" +
                  part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  bool scheme_allowed =
      target.scheme == "https" || (target.scheme == "http" && schemes == Schemes::HttpAndHttps);
  if (!scheme_allowed) return HttpFailure::builder("URL scheme is not allowed");
  return target;
}

}  // namespace qo::net
