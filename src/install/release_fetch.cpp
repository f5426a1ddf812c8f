/*
 * Builds the HTTPS-only client for release look-ups and fetches bodies into memory under a size
 * limit. In get_limited the head and chunk callbacks note in shared flags why they stopped a
 * transfer, and the code after the send turns those flags into the caller's errors. It does not
 * check the address's scheme itself, so that restriction has to come from the client passed in.
 */
#include "install/release_fetch.h"

#include <chrono>

#include "net/web_url.h"

namespace qo::install {

using namespace std::chrono_literals;

Result<std::shared_ptr<const net::HttpClient>> release_lookup_client(
    const platform::Environment& env, const platform::Files& files) {
  auto built = net::general_client_builder()
                   .schemes(net::Schemes::HttpsOnly)
                   .build(net::HttpEnvironment::from(env), files);
  if (!built.ok()) return built.error();
  return std::shared_ptr<const net::HttpClient>(std::move(*built));
}

bool is_https_url(std::string_view text) {
  return net::web_url_scheme(text) == "https";
}

AppError plain_http_lookup() {
  return AppError::invalid_input("release lookups must use https");
}

Task<Result<std::string>> get_limited(Runtime& rt, const net::HttpClient& client,
                                      net::HttpRequest request, const LimitedGet& rules) {
  bool bad_status = false;
  bool too_large = false;
  std::string body;
  request.timeout = 10s;
  request.on_head = [&](const net::HttpResponse& head) {
    // Tested before the length, so an oversized error page is reported by its status.
    if (head.status < 200 || head.status > 299) {
      bad_status = true;
      return net::Flow::Stop;
    }
    // A length equal to the limit passes; an undeclared one is left to the chunk callback.
    if (head.content_length && *head.content_length > rules.limit) {
      too_large = true;
      return net::Flow::Stop;
    }
    return net::Flow::Continue;
  };
  request.on_chunk = [&](std::string_view chunk) {
    // Keep at most one byte past the limit: enough to know it was passed.
    const uint64_t room = rules.limit + 1 - body.size();
    // With a limit of 10 and 8 bytes held, a chunk of 5 adds 3, and the resulting 11 stops the
    // transfer.
    body.append(chunk.substr(0, static_cast<std::size_t>(std::min<uint64_t>(room, chunk.size()))));
    if (body.size() > rules.limit) {
      too_large = true;
      return net::Flow::Stop;
    }
    return net::Flow::Continue;
  };
  const net::HttpResult result = co_await client.send(rt, std::move(request));
  if (!result.ok()) {
    // A refused status takes precedence over the transfer's own error.
    if (const net::HttpResponse* head = result.partial(); head && bad_status) {
      co_return AppError::http(head->status, rules.status_url);
    }
    co_return net::network_error_from_http(result.error());
  }
  if (bad_status) co_return AppError::http(result->status, rules.status_url);
  if (too_large) co_return rules.too_large;
  co_return body;
}

}  // namespace qo::install
