#pragma once

// The program's HTTPS clients. A client is built once from an `HttpClientBuilder` and shared: it
// keeps its own pool of connections, follows at most 10 redirects (only to http and https, or only
// to https for an HTTPS-only client), takes its proxy from the environment variables captured when
// it was built (see proxy.h), and checks server certificates against the system's CA bundle (read
// from the system's hashed certificate folder when there is one); verification is never switched
// off. For tests only, QO_EXTRA_CA_FILE may name one more CA file
// (PEM) to trust beside that bundle.
//
// `send` hands the transfer to the client's transfer loop: one thread of the client's own drives
// all its transfers at once, so a transfer that waits (for a name, a connection, an answer) holds
// no thread of the runtime; `send_blocking` runs the transfer on the calling thread. The body
// callbacks of a request run on the thread that drives it (the loop's, for `send`: they must not
// block); an exception thrown by one ends the transfer and leaves `send` with it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"
#include "net/http_error.h"
#include "net/proxy.h"
#include "platform/files.h"

namespace qo::net {

inline constexpr std::string_view kUserAgent = "quorvalent-onboarding/0.1.0";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Whether a body callback lets the transfer go on.
enum class Flow { Continue, Stop };

// Which URL schemes a client accepts, for requests and for redirects alike.
enum class Schemes { HttpAndHttps, HttpsOnly };

struct HttpResponse {
  uint16_t status = 0;
  // The address that answered, after redirects.
  std::string final_url;
  // The final answer's headers in the order received, names as the server wrote them.
  HttpHeaders headers;
  // The exact body length the answer declared, if it declared one.
  std::optional<uint64_t> content_length;
  // The body, unless the request streamed it to `on_chunk`.
  std::string body;
  // A body callback answered Stop: the body was left unread from that point.
  bool stopped = false;

  // The first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

// Whether a redirect answer (301, 302, 303, 307, 308 with a Location) is followed or handed to the
// caller as the answer.
enum class Redirects { Follow, Return };
// Whether the request may go through the proxy of the environment or connects directly.
enum class ProxyUse { FromEnvironment, Direct };

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // Bounds this request from its start to the end of its body, in place of the client's total
  // time-out. The client's connect and read time-outs stay in force.
  std::optional<std::chrono::milliseconds> timeout;
  // Called once with the final answer's head (empty body) before any of its body arrives, or at
  // the end when it has no body. Stop ends the transfer there.
  std::function<Flow(const HttpResponse& head)> on_head;
  // When set, the body is handed over chunk by chunk as it arrives instead of being collected.
  std::function<Flow(std::string_view chunk)> on_chunk;
  // Asked while the transfer runs, at least once a second and whatever the network does: true
  // ends it as a body callback's Stop does (`stopped` in the answer; no head when none came).
  std::function<bool()> cancelled;
  // Narrows the schemes a redirect may lead to for this request (it never widens the client's):
  // HttpsOnly keeps an https request from being redirected to plain http.
  std::optional<Schemes> redirect_schemes;
  Redirects redirects = Redirects::Follow;
  ProxyUse proxy = ProxyUse::FromEnvironment;

  static HttpRequest get(std::string url) { return {.method = "GET", .url = std::move(url)}; }
  static HttpRequest head(std::string url) { return {.method = "HEAD", .url = std::move(url)}; }
  static HttpRequest post(std::string url, std::string body) {
    return {.method = "POST", .url = std::move(url), .body = std::move(body)};
  }
};

// The answer of a request, or why there was none. When the head had arrived before the transfer
// failed, `partial()` still shows it with the body read so far.
class HttpResult {
 public:
  // A failure without cause; lets a result be declared before it is known.
  HttpResult() : state_(HttpFailure{}) {}
  HttpResult(HttpResponse response) : state_(std::move(response)) {}
  HttpResult(HttpFailure failure, std::optional<HttpResponse> partial = std::nullopt)
      : state_(std::move(failure)), partial_(std::move(partial)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  HttpResponse& value() & { return std::get<0>(state_); }
  const HttpResponse& value() const& { return std::get<0>(state_); }
  HttpResponse&& value() && { return std::get<0>(std::move(state_)); }
  const HttpFailure& error() const { return std::get<1>(state_); }
  const HttpResponse* partial() const { return partial_ ? &*partial_ : nullptr; }

  HttpResponse* operator->() { return &value(); }
  const HttpResponse* operator->() const { return &value(); }
  HttpResponse& operator*() & { return value(); }
  const HttpResponse& operator*() const& { return value(); }

 private:
  std::variant<HttpResponse, HttpFailure> state_;
  std::optional<HttpResponse> partial_;
};

class HttpClient;

// The settings of a client. A zero duration sets no limit of ours (the transfer layer's own
// connect limit of 300 s remains).
class HttpClientBuilder {
 public:
  HttpClientBuilder& user_agent(std::string value);
  // Bounds establishing the connection (TCP, proxy and TLS).
  HttpClientBuilder& connect_timeout(std::chrono::milliseconds value);
  // Bounds each wait for more response data once the request is sent: the transfer fails with a
  // time-out when no byte came for this long.
  HttpClientBuilder& read_timeout(std::chrono::milliseconds value);
  // Bounds one request from its start to the end of its body.
  HttpClientBuilder& total_timeout(std::chrono::milliseconds value);
  HttpClientBuilder& schemes(Schemes value);
  // The most body bytes read from the connection at once (and handed to `on_chunk` at once); the
  // transfer layer keeps a buffer of this size per connection. Zero keeps its default (16 KiB);
  // it takes no more than its own limit.
  HttpClientBuilder& receive_buffer(std::size_t bytes);
  // The client, reading its proxies and QO_EXTRA_CA_FILE from `env` and that file from `files`.
  // A failure is `AppError::Network` holding `describe_http_error` of why.
  Result<std::shared_ptr<HttpClient>> build(HttpEnvironment env,
                                            const platform::Files& files) const;

 private:
  friend class HttpClient;
  std::optional<std::string> user_agent_;
  std::chrono::milliseconds connect_timeout_{0};
  std::chrono::milliseconds read_timeout_{0};
  std::chrono::milliseconds total_timeout_{0};
  Schemes schemes_ = Schemes::HttpAndHttps;
  std::size_t receive_buffer_ = 0;
};

// The builder with the User-Agent "quorvalent-onboarding/0.1.0".
HttpClientBuilder with_user_agent(HttpClientBuilder builder);

// The general client: connect 10 s, read 30 s, total 60 s.
HttpClientBuilder general_client_builder();
// The client for the company gateway: connect 10 s, read 45 s, total 45 s.
HttpClientBuilder gateway_client_builder();
// The client for installer downloads: connect 10 s, read 30 s, no total limit, HTTPS only; reads
// the body in pieces of up to 512 KiB.
HttpClientBuilder download_client_builder();

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Runs the request on the client's transfer loop; any number may run at once, and none holds a
  // thread of the runtime while it waits.
  Task<HttpResult> send(Runtime& rt, HttpRequest request) const;
  // Runs the request on the calling thread (for code that already runs on a blocking thread).
  HttpResult send_blocking(const HttpRequest& request) const;

  struct Impl;

 private:
  friend class HttpClientBuilder;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qo::net
