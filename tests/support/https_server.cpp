/*
 * Runs small HTTP, HTTPS and proxy servers on the loopback address inside the test process.
 * `TestServer` and `TestProxy` each own an `IoLoop`, whose single thread accepts connections and
 * runs one coroutine per connection, while the test's thread sets handlers and reads what was
 * recorded. The two sides meet in a shared `State` guarded by its mutex. Certificates are made
 * afresh in each process: `TestServer` presents one signed by either of two authorities, and only
 * the first authority's certificate is written to the file that `trusting_environment` names.
 */
#include "support/https_server.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "support/scratch_folder.h"

namespace qo::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using qo::testing::ScratchFolder;

namespace {

bool iequal(std::string_view a, std::string_view b) {
  // The casts matter: `std::tolower` is undefined for a negative `char`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Answers a copy of the first match; later headers of the same name are passed over.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequal(k, name)) return v;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Certificates

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Pkey new_key() {
  Pkey key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// `X509_add_ext` stores a copy, so the extension made here is freed here. Position -1 appends it.
void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`, signed by `issuer`/`issuer_key` (itself when null).
Cert make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool is_ca) {
  static std::atomic<long> serial{1000};
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  // The process id keeps serials apart between test processes, the counter within one: process 42
  // starts at 1000 + 420000 = 421000.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                   serial++ + static_cast<long>(getpid()) * 10000);
  // Valid from an hour ago, so a small difference between clocks does not make it "not yet valid",
  // and for seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The authority key identifier is taken from the issuer given here. A self-signed certificate is
  // its own issuer, so its subject key identifier must be added first, and its public key set
  // before that, because "hash" is computed from the key.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  add_ext(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  add_ext(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (is_ca) {
    add_ext(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // `data` points into memory the BIO owns, so the text is copied before the BIO is freed on
  // return.
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

std::string to_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

// A CA and one server certificate it signed.
struct Authority {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;

  // The CA's private key lives only in this constructor; once it returns, nothing more can be
  // signed by this authority.
  explicit Authority(const char* ca_name) {
    Pkey ca_key = new_key();
    Cert ca = make_cert(ca_key.get(), ca_name, nullptr, nullptr, true);
    Pkey server_key = new_key();
    Cert server = make_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), false);
    ca_pem = to_pem(ca.get());
    server_cert_pem = to_pem(server.get());
    server_key_pem = to_pem(server_key.get());
  }
};

// Built on first use and then shared, so all trusted servers in one process chain to the same CA.
// The initialization of a local static is thread-safe.
const Authority& trusted_authority() {
  static const Authority authority("Quorvalent Onboarding Test CA");
  return authority;
}

const Authority& untrusted_authority() {
  static const Authority authority("Untrusted Test CA");
  return authority;
}

// The CA file lives as long as the test process.
struct CaFile {
  ScratchFolder folder;
  std::string path;
  CaFile() { path = folder.write("ca.pem", trusted_authority().ca_pem).string(); }
};

}  // namespace

const std::string& test_ca_file() {
  static const CaFile file;
  return file.path;
}

net::HttpEnvironment trusting_environment(std::map<std::string, std::string> more) {
  // Replaces a value the caller passed under the same name, so the test CA wins.
  more.insert_or_assign("QO_EXTRA_CA_FILE", test_ca_file());
  return net::HttpEnvironment(std::move(more));
}

uint16_t closed_port() {
  asio::io_context ioc;
  // Port 0 has the system pick a free port. The acceptor closes on return, after which nothing
  // here listens on it.
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// Listening without ever accepting: the system completes the connection, nobody reads from it.
struct SilentServer::Impl {
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

SilentServer::SilentServer() : impl_(std::make_unique<Impl>()) {}
// Defined here, where `Impl` is complete, as `std::unique_ptr` needs to delete it.
SilentServer::~SilentServer() = default;
uint16_t SilentServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

// ---------------------------------------------------------------------------------------------
// The accept loop on a thread of its own

namespace detail {

// Owns the listening socket and the one thread that runs all its sessions. Sessions interleave
// only where they suspend, so one that blocks the thread holds up the others and the accept loop.
class IoLoop {
 public:
  using Session = std::function<awaitable<void>(tcp::socket)>;

  explicit IoLoop(Session session)
      : ioc_(std::make_unique<asio::io_context>()),
        acceptor_(std::make_unique<tcp::acceptor>(
            *ioc_, tcp::endpoint(asio::ip::address_v4::loopback(), 0))) {
    // The socket already listens and the port is stored before the thread starts, so `port` needs
    // no lock, and a client that connects at once waits in the system's queue.
    port_ = acceptor_->local_endpoint().port();
    asio::co_spawn(*ioc_, accept_loop(*acceptor_, std::move(session)), asio::detached);
    thread_ = std::thread([this] { ioc_->run(); });
  }

  // The order matters: after `stop` and `join` no coroutine is running, so the acceptor and the
  // suspended sessions can be destroyed from this thread. The acceptor goes before the context it
  // is registered with.
  ~IoLoop() {
    ioc_->stop();
    thread_.join();
    acceptor_.reset();
    ioc_.reset();  // destroys the suspended sessions, closing their sockets
  }

  uint16_t port() const { return port_; }

 private:
  // `session` is taken by value so that it lives in the coroutine's frame for as long as
  // connections are accepted.
  static awaitable<void> accept_loop(tcp::acceptor& acceptor, Session session) {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(use_awaitable));
      if (ec) co_return;
      asio::co_spawn(acceptor.get_executor(), session(std::move(socket)), asio::detached);
    }
  }

  std::unique_ptr<asio::io_context> ioc_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// TestServer

struct TestServer::State {
  // Empty for plain HTTP. Set before the loop starts and not changed afterwards, so sessions read
  // it without the mutex.
  std::optional<asio::ssl::context> tls;
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::string, Handler> handlers;
  std::vector<RecordedRequest> requests;
  size_t connections = 0;

  // Records the request, then looks up its handler by the path alone: "/v1?x=1" finds "/v1", and a
  // target without "?" is used whole. A path with no handler gets a 404.
  Reply answer(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      arrived.notify_all();
      std::string path = request.target.substr(0, request.target.find('?'));
      auto it = handlers.find(path);
      if (it != handlers.end()) handler = it->second;
    }
    if (!handler) return Reply{.status = 404, .body = "not found"};
    // The handler is a copy, called with the mutex released, so it may itself call `requests` or
    // `on` without a deadlock.
    return handler(request);
  }
};

namespace {

// Suspends only the calling connection; the thread goes on serving others. Zero or less returns
// without a timer.
awaitable<void> pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(use_awaitable);
}

// Writes at most one kind of body framing: chunked excludes the declared length, and a
// Content-Length among the reply's own headers takes precedence over it. With neither, the body
// ends where the connection does.
std::string head_text(const Reply& reply, bool keep_alive, std::optional<size_t> declared_length) {
  auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status,
                                 std::string_view(reason.data(), reason.size()));
  for (const auto& [name, value] : reply.headers) head += fmt::format("{}: {}\r\n", name, value);
  if (reply.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (declared_length && !find_header(reply.headers, "content-length")) {
    head += fmt::format("Content-Length: {}\r\n", *declared_length);
  }
  if (!keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// Ends the connection the way a server that means it does: over TLS with the close notice.
awaitable<void> close_cleanly(tcp::socket&) {
  // Plain TCP has no closing message; the socket closes when the session that owns it ends.
  co_return;
}
// An error during the shutdown, such as a client already gone, is dropped instead of thrown.
awaitable<void> close_cleanly(asio::ssl::stream<tcp::socket>& stream) {
  boost::system::error_code ignored;
  co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ignored));
}

// Writes one answer; false when the connection must end after it.
template <class Stream>
awaitable<bool> write_reply(Stream& stream, const Reply& reply, bool is_head, bool keep_alive) {
  if (reply.release) {
    const auto until = std::chrono::steady_clock::now() + reply.hold_limit;
    // Asks again every 5 ms until `release` answers true or `hold_limit` has passed, so a test
    // that never releases cannot hang the connection. `delay` is added after that.
    while (!reply.release() && std::chrono::steady_clock::now() < until) {
      co_await pause(std::chrono::milliseconds(5));
    }
  }
  co_await pause(reply.delay);
  // Sent exactly as given, with no status line or headers added.
  if (reply.raw) {
    co_await asio::async_write(stream, asio::buffer(*reply.raw), use_awaitable);
    co_await close_cleanly(stream);
    co_return false;
  }
  // Without a length the client knows the body's end only by the close, so a whole body is
  // followed by the TLS close notice and a cut one is not: that difference is how the client can
  // tell them apart.
  if (reply.undeclared_length && !is_head) {
    const size_t end =
        std::min(reply.cut_body_after.value_or(reply.body.size()), reply.body.size());
    std::string out = head_text(reply, false, std::nullopt) + reply.body.substr(0, end);
    co_await asio::async_write(stream, asio::buffer(out), use_awaitable);
    if (!reply.cut_body_after) co_await close_cleanly(stream);
    co_return false;
  }
  // The head still declares the full length when the reply is not chunked: a 10-byte body cut
  // after 4 sends "Content-Length: 10" and 4 bytes. A cut beyond the body sends all of it.
  if (reply.cut_body_after) {
    size_t cut = std::min(*reply.cut_body_after, reply.body.size());
    std::string out = head_text(reply, false, reply.body.size()) + reply.body.substr(0, cut);
    co_await asio::async_write(stream, asio::buffer(out), use_awaitable);
    co_return false;
  }
  std::string head = head_text(reply, keep_alive, reply.body.size());
  if (!reply.chunked || is_head) {
    // An answer to HEAD carries the headers, with the length of the body it leaves out.
    std::string out = is_head ? head : head + reply.body;
    co_await asio::async_write(stream, asio::buffer(out), use_awaitable);
    co_return keep_alive;
  }
  co_await asio::async_write(stream, asio::buffer(head), use_awaitable);
  // At least 1, because a step of 0 would never move `pos` forward.
  size_t step = std::max<size_t>(1, reply.chunk_size);
  for (size_t pos = 0; pos < reply.body.size(); pos += step) {
    co_await pause(reply.chunk_delay);
    std::string piece = reply.body.substr(pos, step);
    // Sizes are in hexadecimal, as chunked coding requires: 26 bytes are announced as "1a". A
    // 10-byte body in steps of 4 goes out as 4, 4 and 2.
    std::string chunk = fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
    co_await asio::async_write(stream, asio::buffer(chunk), use_awaitable);
  }
  // The chunk of size zero ends the body, which lets the connection be used again.
  std::string_view last = "0\r\n\r\n";
  co_await asio::async_write(stream, asio::buffer(last), use_awaitable);
  co_return keep_alive;
}

template <class Stream>
awaitable<void> serve_requests(std::shared_ptr<TestServer::State> state, Stream& stream) {
  // Kept across requests: a read may take in bytes of the next one, which would be lost with a
  // buffer per round.
  boost::beast::flat_buffer buffer;
  for (;;) {
    // New each round, so no header or body of the previous request carries over.
    http::request<http::string_body> req;
    co_await http::async_read(stream, buffer, req, use_awaitable);
    RecordedRequest recorded;
    recorded.method = std::string(req.method_string());
    recorded.target = std::string(req.target());
    for (const auto& field : req) {
      recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    recorded.body = req.body();
    // The handler runs on the loop's thread, so one that blocks stops this server's other
    // connections too. To hold back a single answer, `delay` or `release` suspends instead.
    Reply reply = state->answer(recorded);
    bool go_on =
        co_await write_reply(stream, reply, req.method() == http::verb::head, req.keep_alive());
    if (!go_on) co_return;
  }
}

awaitable<void> serve_connection(std::shared_ptr<TestServer::State> state, tcp::socket socket) {
  {
    std::lock_guard lock(state->mutex);
    // Counted before the handshake, so a connection whose client rejects the certificate counts
    // although it brings no request.
    ++state->connections;
  }
  try {
    if (state->tls) {
      // The stream stays in this frame while `serve_requests` uses it by reference, which holds
      // because that call is awaited here.
      asio::ssl::stream<tcp::socket> stream(std::move(socket), *state->tls);
      co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
      co_await serve_requests(state, stream);
    } else {
      co_await serve_requests(state, socket);
    }
  } catch (const std::exception&) {
    // The client went away or broke the protocol; the connection simply ends.
  }
}

}  // namespace

TestServer::TestServer(Mode mode) : state_(std::make_shared<State>()) {
  test_ca_file();
  if (mode != Mode::Http) {
    const Authority& authority = mode == Mode::Https ? trusted_authority() : untrusted_authority();
    state_->tls.emplace(asio::ssl::context::tls_server);
    // Only the server's own certificate is sent, not its CA, so the client must already have the
    // CA to verify it.
    state_->tls->use_certificate_chain(asio::buffer(authority.server_cert_pem));
    state_->tls->use_private_key(asio::buffer(authority.server_key_pem), asio::ssl::context::pem);
  }
  auto state = state_;
  // The lambda is no coroutine itself: it passes the state by value to `serve_connection`, whose
  // frame then keeps it alive.
  loop_ = std::make_unique<detail::IoLoop>(
      [state](tcp::socket socket) { return serve_connection(state, std::move(socket)); });
}

TestServer::~TestServer() = default;

// True at once when enough requests have already come, false when the limit passes first. A
// request counts once recorded, which is before its answer is written.
bool TestServer::wait_for_requests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->arrived.wait_for(lock, limit, [&] { return state_->requests.size() >= count; });
}

void TestServer::on(std::string path, Reply reply) {
  on(std::move(path), Handler([reply](const RecordedRequest&) { return reply; }));
}

// Replaces an earlier handler for the path and may be called while the server runs. Register the
// path without a query, since the lookup cuts it off.
void TestServer::on(std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handlers[std::move(path)] = std::move(handler);
}

uint16_t TestServer::port() const {
  return loop_->port();
}

std::string TestServer::url(std::string_view path_and_query) const {
  return fmt::format("{}://127.0.0.1:{}{}", state_->tls ? "https" : "http", port(), path_and_query);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Comparing this with the number of requests shows whether a client reused its connections.
size_t TestServer::connection_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

// ---------------------------------------------------------------------------------------------
// TestProxy

struct TestProxy::State {
  std::mutex mutex;
  std::vector<std::string> requests;
};

namespace {

// Copies one direction until either side ends or fails, reporting neither. Each piece is written
// in full before the next read, so one buffer is enough.
awaitable<void> pipe(tcp::socket& from, tcp::socket& to) {
  std::array<char, 16384> data;
  for (;;) {
    auto [ec, n] = co_await from.async_read_some(asio::buffer(data), asio::as_tuple(use_awaitable));
    if (ec) co_return;
    auto [wec, written] =
        co_await asio::async_write(to, asio::buffer(data.data(), n), asio::as_tuple(use_awaitable));
    if (wec) co_return;
  }
}

// Host and port are taken by value so that they stay in this frame across the suspensions.
awaitable<void> connect_to(tcp::socket& socket, std::string host, std::string port) {
  tcp::resolver resolver(socket.get_executor());
  auto endpoints = co_await resolver.async_resolve(host, port, use_awaitable);
  co_await asio::async_connect(socket, endpoints, use_awaitable);
}

// Serves one request per client connection: CONNECT opens a tunnel, anything else must name an
// absolute URL and is forwarded.
awaitable<void> proxy_connection(std::shared_ptr<TestProxy::State> state, tcp::socket client) {
  using namespace asio::experimental::awaitable_operators;
  try {
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    co_await http::async_read(client, buffer, req, use_awaitable);
    std::string target(req.target());
    {
      std::lock_guard lock(state->mutex);
      state->requests.push_back(std::string(req.method_string()) + " " + target);
    }
    tcp::socket upstream(client.get_executor());
    if (req.method() == http::verb::connect) {
      // Named locals, not temporaries, cross the suspension points below.
      auto colon = target.rfind(':');
      std::string host = target.substr(0, colon);
      std::string port = target.substr(colon + 1);
      co_await connect_to(upstream, host, port);
      std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(established), use_awaitable);
      // The client may have sent tunnel bytes right behind its CONNECT. They are already in the
      // buffer, where `pipe`, which reads the socket, would miss them.
      if (buffer.size() > 0) co_await asio::async_write(upstream, buffer.data(), use_awaitable);
      // Ends as soon as one direction does and cancels the other; both sockets then close with
      // this frame.
      co_await (pipe(client, upstream) || pipe(upstream, client));
      co_return;
    }
    auto url = boost::urls::parse_absolute_uri(target);
    if (!url) {
      std::string_view bad =
          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(bad), use_awaitable);
      co_return;
    }
    std::string resource(url->encoded_target());
    req.target(resource.empty() ? "/" : resource);
    // Asks the server to close after its answer. The copying below stops only at the end of the
    // stream, so a connection kept open would hold it up.
    req.set(http::field::connection, "close");
    req.erase("Proxy-Connection");
    std::string host(url->host());
    std::string port = url->has_port() ? std::string(url->port()) : "80";
    co_await connect_to(upstream, host, port);
    co_await http::async_write(upstream, req, use_awaitable);
    co_await pipe(upstream, client);
  } catch (const std::exception&) {
    // A broken exchange ends the connection.
  }
}

}  // namespace

TestProxy::TestProxy() : state_(std::make_shared<State>()) {
  auto state = state_;
  loop_ = std::make_unique<detail::IoLoop>(
      [state](tcp::socket socket) { return proxy_connection(state, std::move(socket)); });
}

TestProxy::~TestProxy() = default;

std::string TestProxy::url() const {
  return fmt::format("http://127.0.0.1:{}", loop_->port());
}

std::vector<std::string> TestProxy::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace qo::test
