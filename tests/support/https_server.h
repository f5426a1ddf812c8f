#pragma once

// Loopback servers for tests that talk HTTP.
//
//   qo::test::TestServer server;                       // HTTPS on 127.0.0.1, a free port
//   server.on("/ok", {.status = 200, .body = "hi"});   // a fixed answer for a path
//   server.on("/echo", [](const qo::test::RecordedRequest& r) {
//     return qo::test::Reply{.status = 201, .body = r.body};
//   });
//   auto client = qo::net::general_client_builder()
//                     .build(qo::test::trusting_environment(),   // trusts the test CA
//                            *qo::platform::host_files());
//   ... request server.url("/ok") ...
//   server.requests();                                 // what arrived, in order
//
// Certificates: one test CA per process signs every trusted server's certificate (names localhost,
// 127.0.0.1 and ::1). Creating a TestServer (or calling `test_ca_file`) writes that CA to a
// temporary file; a client trusts it when its environment has {"QO_EXTRA_CA_FILE",
// test_ca_file()} (`trusting_environment`). `Mode::UntrustedHttps` uses a certificate from another
// CA that nothing trusts.
//
// Paths are matched exactly, without the query; an unknown path answers 404. Handlers run on the
// server's own thread. Every connection is served concurrently, with keep-alive.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/proxy.h"
#include "support/patience.h"

namespace qo::test {

namespace detail {
class IoLoop;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as the request line wrote them
  Headers headers;
  std::string body;

  // The first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
  // Waits this long before sending the head.
  std::chrono::milliseconds delay{0};
  // Sends the body in chunks of `chunk_size` with chunked transfer coding (no declared length),
  // waiting `chunk_delay` before each chunk.
  bool chunked = false;
  std::size_t chunk_size = 16384;
  std::chrono::milliseconds chunk_delay{0};
  // Declares the whole body's length but closes the connection after this many body bytes.
  std::optional<std::size_t> cut_body_after;
  // Declares no length: the body ends where the connection is closed, over TLS with the close
  // notice; with `cut_body_after` the connection is cut there without it.
  bool undeclared_length = false;
  // Sends these bytes in place of the whole answer, head included, and ends the connection.
  std::optional<std::string> raw;
  // Holds the answer until `release` says true (asked on the server's thread every few
  // milliseconds, without stopping other connections), but no longer than `hold_limit` (a bound
  // for a broken test).
  std::function<bool()> release;
  std::chrono::milliseconds hold_limit{qo::testing::kPatience};
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// A loopback port that accepts connections but never answers (until the object goes).
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The PEM file of the test CA, written on first use.
const std::string& test_ca_file();

// A client environment that trusts the test CA, with the variables of `more` beside it.
net::HttpEnvironment trusting_environment(std::map<std::string, std::string> more = {});

// A loopback port on which nothing listens (connections to it are refused).
uint16_t closed_port();

class TestServer {
 public:
  enum class Mode { Https, Http, UntrustedHttps };

  explicit TestServer(Mode mode = Mode::Https);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void on(std::string path, Reply reply);
  void on(std::string path, Handler handler);

  uint16_t port() const;
  // "https://127.0.0.1:<port>" (or "http://...") followed by `path_and_query`.
  std::string url(std::string_view path_and_query = "/") const;
  // The requests received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Waits until `count` requests have arrived (woken by each arrival); false when they did not
  // within `limit`.
  bool wait_for_requests(size_t count,
                         std::chrono::milliseconds limit = qo::testing::kPatience) const;
  // How many connections clients have opened so far.
  size_t connection_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<detail::IoLoop> loop_;
};

// A forward proxy on 127.0.0.1: tunnels CONNECT requests and forwards absolute-form plain-HTTP
// requests (each on a connection of its own). It records every request line it was asked for,
// e.g. "CONNECT 127.0.0.1:40123" or "GET http://127.0.0.1:40124/x".
class TestProxy {
 public:
  TestProxy();
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  // "http://127.0.0.1:<port>"
  std::string url() const;
  std::vector<std::string> requests() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<detail::IoLoop> loop_;
};

}  // namespace qo::test
