#pragma once

// The requests of the release look-ups: HTTPS only (redirects too), each bounded by 10 s from
// connecting until its body has arrived, and bodies read only up to a limit.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/result.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace qo::install {

// The largest release index, manifest or release document read: 16 MiB.
inline constexpr uint64_t kReleaseDocumentLimit = 16 * 1024 * 1024;

// The client of the look-ups: the general client's settings, HTTPS only for requests and
// redirects, with the proxy variables of `env` (and its extra CA file read from `files`). Its
// failure is AppError::Network.
Result<std::shared_ptr<const net::HttpClient>> release_lookup_client(
    const platform::Environment& env, const platform::Files& files);

// True when the URL reader the transfer reads addresses with ("net/web_url.h") reads the text's
// scheme as https (letter case ignored). An address it refuses past its scheme is still an https
// address: the transfer refuses it with the reader's reason, never as plain HTTP.
bool is_https_url(std::string_view text);

// The refusal of a look-up address that is not HTTPS.
AppError plain_http_lookup();

// How one limited GET reports what went wrong.
struct LimitedGet {
  // The URL as the Http error names it.
  std::string status_url;
  // The error of a body (declared or received) longer than the limit.
  AppError too_large;
  uint64_t limit = kReleaseDocumentLimit;
};

// One GET with a 10 s limit. A status outside 200 to 299 is AppError::Http {status,
// `status_url`}; a declared length over the limit is refused unread, and reading stops one byte
// past it; a failure of the client or of the body (also one shorter than declared) is
// AppError::Network with its kind word. Answers the body's bytes.
Task<Result<std::string>> get_limited(Runtime& rt, const net::HttpClient& client,
                                      net::HttpRequest request, const LimitedGet& rules);

}  // namespace qo::install
