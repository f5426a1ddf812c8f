#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "core/text.h"
#include "net/tls_close_notice.h"
#include "platform/files.h"

namespace qo::net {

namespace {

using namespace std::chrono_literals;

constexpr long kMaxRedirects = 10;
constexpr size_t kMaxIdleHandles = 16;
constexpr std::size_t kDownloadReceiveBuffer = 512 * 1024;

std::string_view trim(std::string_view s) {
  return text::trim_of(s, text::kAsciiSpace);
}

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

// The transfer layer and its TLS library are set up on first use, not when a client is made: a
// client made at start-up costs nothing until it sends.
bool global_init_ok() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// The transfer layer's default certificate folder, if it has one and it is there. The transfer
// layer takes a folder as its default only when it holds certificates filed by subject hash: a
// handshake then reads only the few certificates it needs rather than parsing the whole bundle
// (well over a hundred) each time. Looked up once, after the transfer layer is set up.
const std::optional<std::string>& system_ca_folder() {
  static const std::optional<std::string> folder = []() -> std::optional<std::string> {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), &curl_easy_cleanup);
    char* path = nullptr;
    if (!probe || curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) != CURLE_OK || !path) {
      return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
    return std::string(path);
  }();
  return folder;
}

struct ParsedUrl {
  std::string scheme;
  std::string origin;  // scheme://host:port, to find a pooled handle that may hold a connection
};

std::variant<ParsedUrl, HttpFailure> parse_url(const std::string& url) {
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
  ParsedUrl parsed;
  parsed.scheme = part(CURLUPART_SCHEME, 0);
  parsed.origin = parsed.scheme + "://" + part(CURLUPART_HOST, 0) + ":" +
                  part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return parsed;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The transfer loop

namespace {

// Drives every asynchronous transfer of a client on one thread of its own, through the transfer
// layer's multi interface: a transfer that waits (for a name, a connection, an answer) holds no
// thread, so any number may wait at once and none of them takes a thread from the runtime's
// blocking pool, where file and registry work runs.
class TransferLoop {
 public:
  using Done = std::function<void(CURLcode)>;

  // `tick` is the longest the loop waits without looking at every transfer (for its read time-out
  // and whether its caller still wants it).
  explicit TransferLoop(std::chrono::milliseconds tick) : state_(std::make_shared<State>()) {
    if (state_->multi != nullptr) {
      thread_ = std::thread([state = state_, tick] { run(*state, tick); });
    }
  }
  ~TransferLoop() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
    }
    if (state_->multi != nullptr) curl_multi_wakeup(state_->multi);
    if (!thread_.joinable()) return;
    // The last owner of the client may let go from within a finished transfer, on the loop's own
    // thread: the loop then ends by itself, and its state goes with it.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Starts the transfer; `done` runs on the loop's thread with its result when it ends.
  void add(CURL* handle, Done done) {
    {
      std::unique_lock lock(state_->mutex);
      if (state_->multi == nullptr || state_->stopping) {
        lock.unlock();
        done(CURLE_FAILED_INIT);
        return;
      }
      state_->incoming.emplace_back(handle, std::move(done));
    }
    curl_multi_wakeup(state_->multi);
  }

 private:
  struct State {
    State() : multi(curl_multi_init()) {}
    ~State() {
      if (multi != nullptr) curl_multi_cleanup(multi);
    }
    CURLM* multi;
    std::mutex mutex;
    bool stopping = false;
    std::vector<std::pair<CURL*, Done>> incoming;
  };

  static void run(State& state, std::chrono::milliseconds tick) {
    std::unordered_map<CURL*, Done> active;
    for (;;) {
      std::vector<std::pair<CURL*, Done>> added;
      {
        std::lock_guard lock(state.mutex);
        if (state.stopping) break;
        added.swap(state.incoming);
      }
      for (auto& [handle, done] : added) {
        if (curl_multi_add_handle(state.multi, handle) != CURLM_OK) {
          done(CURLE_FAILED_INIT);
          continue;
        }
        active.emplace(handle, std::move(done));
      }
      int running = 0;
      curl_multi_perform(state.multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(state.multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* handle = message->easy_handle;
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(state.multi, handle);
        auto found = active.find(handle);
        if (found == active.end()) continue;
        Done done = std::move(found->second);
        active.erase(found);
        done(result);
      }
      curl_multi_poll(state.multi, nullptr, 0, static_cast<int>(tick.count()), nullptr);
    }
    for (auto& [handle, done] : active) {
      curl_multi_remove_handle(state.multi, handle);
      done(CURLE_ABORTED_BY_CALLBACK);
    }
    std::vector<std::pair<CURL*, Done>> never_started;
    {
      std::lock_guard lock(state.mutex);
      never_started.swap(state.incoming);
    }
    for (auto& [handle, done] : never_started) done(CURLE_ABORTED_BY_CALLBACK);
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Client state

struct HttpClient::Impl {
  std::optional<std::string> user_agent;
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds read_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  Schemes schemes = Schemes::HttpAndHttps;
  std::size_t receive_buffer = 0;
  HttpEnvironment env;
  // The certificates to trust beside that folder: the test CA when QO_EXTRA_CA_FILE names one,
  // after the system bundle when there is no folder.
  std::optional<std::string> ca_bundle;

  // DNS answers are shared by all transfers of this client. Connections and TLS sessions live in
  // the pooled handles: the transfer layer cannot share one connection cache between threads, and
  // one TLS session resumed by several threads at once is not worth the risk for a few handshakes.
  // Made with the first handle, so a client that never sends never loads the transfer library.
  CURLSH* share = nullptr;
  std::once_flag share_made;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  struct Idle {
    CURL* handle;
    std::string origin;
  };
  std::mutex pool_mutex;
  std::vector<Idle> idle;

  // Started with the first asynchronous transfer.
  std::once_flag loop_started;
  std::unique_ptr<TransferLoop> loop;

  ~Impl() {
    loop.reset();  // ends the transfers still under way
    for (auto& entry : idle) curl_easy_cleanup(entry.handle);
    if (share) curl_share_cleanup(share);
  }

  // A tenth of the read time-out, so that it fires within a tenth of its time; at most a second.
  std::chrono::milliseconds loop_tick() const {
    if (read_timeout <= 0ms) return 1000ms;
    return std::clamp<std::chrono::milliseconds>(read_timeout / 10, 10ms, 1000ms);
  }

  TransferLoop& transfer_loop() {
    std::call_once(loop_started, [this] { loop = std::make_unique<TransferLoop>(loop_tick()); });
    return *loop;
  }

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks[data].lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks[data].unlock();
  }

  // An idle handle, preferably one that last talked to the same origin through the same proxy.
  CURL* take_handle(const std::string& origin) {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        auto it = std::find_if(idle.rbegin(), idle.rend(),
                               [&](const Idle& e) { return e.origin == origin; });
        auto pick = it != idle.rend() ? std::prev(it.base()) : std::prev(idle.end());
        CURL* handle = pick->handle;
        idle.erase(pick);
        curl_easy_reset(handle);
        return handle;
      }
    }
    std::call_once(share_made, [this] { share = make_share(); });
    if (!share) return nullptr;
    CURL* handle = curl_easy_init();
    if (handle) curl_easy_setopt(handle, CURLOPT_SHARE, share);
    return handle;
  }

  // The DNS cache all transfers of this client share, or null when it cannot be made.
  CURLSH* make_share() {
    CURLSH* made = curl_share_init();
    if (!made) return nullptr;
    const bool set =
        curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &Impl::lock_share) == CURLSHE_OK &&
        curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_share) == CURLSHE_OK &&
        curl_share_setopt(made, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
        curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (set) return made;
    curl_share_cleanup(made);
    return nullptr;
  }

  void give_back(CURL* handle, std::string origin) {
    {
      std::lock_guard lock(pool_mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back({handle, std::move(origin)});
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

  struct Prepared;
  // A transfer set up and ready to run, or why it cannot be.
  std::variant<std::unique_ptr<Prepared>, HttpFailure> prepare(HttpRequest request);
  // The answer of a transfer that ended with `rc`; rethrows what a body callback threw.
  HttpResult finish(Prepared& prepared, CURLcode rc);
  HttpResult perform(const HttpRequest& request);
};

// ---------------------------------------------------------------------------------------------
// One transfer

namespace {

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Transfer {
  using Clock = std::chrono::steady_clock;

  const HttpRequest& request;
  CURL* handle;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  // The longest wait for more of the answer once the request is under way; zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  // When the request was sent or the last byte of the answer arrived; unset while connecting.
  std::optional<Clock::time_point> last_data;
  bool read_timed_out = false;

  // The head being read; several arrive when redirects are followed or 1xx answers come first.
  long pending_status = 0;
  HttpHeaders pending_headers;
  bool pending_has_location = false;
  // The final answer's head is complete; later header lines are trailers.
  bool head_final = false;
  bool head_delivered = false;
  bool stopped = false;
  std::exception_ptr callback_error;
  HttpResponse response;
  // The answer's body has no declared length, so it ends where the server closes the connection:
  // over TLS a whole body ends with the server's close notice, a cut one without it.
  bool ends_at_close = false;
  std::atomic<bool> close_notice{false};

  void watch_end_of_body(long status) {
    if (request.method == "HEAD" || status == 204 || status == 304) return;
    for (const auto& [name, value] : response.headers) {
      if (iequals_ascii(name, "content-length")) return;
      if (iequals_ascii(name, "transfer-encoding") && !iequals_ascii(trim(value), "identity")) {
        return;
      }
    }
    curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || tls == nullptr ||
        tls->backend != CURLSSLBACKEND_OPENSSL) {
      return;  // plain HTTP: the closed connection is all there is to go by
    }
    ends_at_close = watch_close_notice(tls->internals, close_notice);
  }

  void fill_head() {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<uint16_t>(status);
    char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
      response.final_url = url;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      response.content_length = static_cast<uint64_t>(length);
    }
  }

  // Hands the head to the caller once; false when the caller stops the transfer.
  bool deliver_head() {
    if (head_delivered) return !stopped;
    head_delivered = true;
    fill_head();
    if (request.on_head && request.on_head(response) == Flow::Stop) stopped = true;
    return !stopped;
  }

  void on_header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      pending_headers.clear();
      pending_has_location = false;
      pending_status = 0;
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        auto code = trim(line.substr(space + 1, 4));
        pending_status = std::strtol(std::string(code).c_str(), nullptr, 10);
      }
      head_final = false;
      return;
    }
    if (head_final) return;
    if (trim(line).empty()) {
      bool interim = pending_status < 200;
      bool redirected = request.redirects == Redirects::Follow &&
                        is_followed_redirect(pending_status) && pending_has_location;
      if (!interim && !redirected) {
        head_final = true;
        response.headers = std::move(pending_headers);
        pending_headers.clear();
        watch_end_of_body(pending_status);
      }
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !pending_headers.empty()) {
      pending_headers.back().second += " ";
      pending_headers.back().second += trim(line);
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(trim(line.substr(0, colon)));
    if (iequals_ascii(name, "location")) pending_has_location = true;
    pending_headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  }

  static size_t header_callback(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->last_data = Clock::now();
    t->on_header_line(std::string_view(data, size * count));
    return size * count;
  }

  static size_t write_callback(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t bytes = size * count;
    t->last_data = Clock::now();
    try {
      if (!t->deliver_head()) return 0;
      if (t->request.on_chunk) {
        if (t->request.on_chunk(std::string_view(data, bytes)) == Flow::Stop) {
          t->stopped = true;
          return 0;
        }
      } else {
        t->response.body.append(data, bytes);
      }
      return bytes;
    } catch (...) {
      t->callback_error = std::current_exception();
      return 0;
    }
  }

  // Asked by the transfer layer whenever it looks at the transfer, at least once a second (and
  // once a loop tick): ends it when its caller no longer wants it, or when no byte of the answer
  // came for the read time-out. The wait counts from the request being sent: connecting has a
  // time-out of its own.
  static int progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    try {
      if (t->request.cancelled && t->request.cancelled()) {
        t->stopped = true;
        return 1;
      }
    } catch (...) {
      t->callback_error = std::current_exception();
      return 1;
    }
    if (t->read_timeout <= 0ms) return 0;
    const auto now = Clock::now();
    if (!t->last_data) {
      curl_off_t sent_at = 0;
      if (curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &sent_at) == CURLE_OK &&
          sent_at > 0) {
        t->last_data = now;
      }
      return 0;
    }
    if (now - *t->last_data < t->read_timeout) return 0;
    t->read_timed_out = true;
    return 1;
  }

  std::vector<std::string> causes(CURLcode rc) const {
    std::vector<std::string> chain;
    std::string message(error_buffer.data());
    chain.push_back(message.empty() ? std::string(curl_easy_strerror(rc)) : message);
    // The operating system's own reason for a refused or unreachable connection.
    long os_errno = 0;
    if (rc == CURLE_COULDNT_CONNECT &&
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0) {
      chain.push_back(fmt::format("{} (os error {})",
                                  std::system_category().message(static_cast<int>(os_errno)),
                                  os_errno));
    }
    return chain;
  }
};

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

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (!next) return false;
  list.release();
  list.reset(next);
  return true;
}

}  // namespace

// Everything a transfer's handle points into, kept together until the transfer ends.
struct HttpClient::Impl::Prepared {
  explicit Prepared(HttpRequest r, CURL* h) : request(std::move(r)), transfer{request, h} {}
  HttpRequest request;
  Transfer transfer;
  Slist headers;
  std::string origin;
};

std::variant<std::unique_ptr<HttpClient::Impl::Prepared>, HttpFailure> HttpClient::Impl::prepare(
    HttpRequest request) {
  if (auto bad = check_request(request)) return *bad;
  if (!global_init_ok()) return HttpFailure::builder("cannot initialise the transfer library");
  auto parsed_or = parse_url(request.url);
  if (auto* failure = std::get_if<HttpFailure>(&parsed_or)) return *failure;
  const ParsedUrl& url = std::get<ParsedUrl>(parsed_or);
  bool scheme_allowed =
      url.scheme == "https" || (url.scheme == "http" && schemes == Schemes::HttpAndHttps);
  if (!scheme_allowed) return HttpFailure::builder("URL scheme is not allowed");

  // The proxy is chosen here and always set, so the transfer layer never reads the environment
  // itself (it would ignore the upper-case HTTP_PROXY and REQUEST_METHOD).
  ProxyChoice proxy =
      request.proxy == ProxyUse::Direct ? ProxyChoice{} : choose_proxy(env, url.scheme);

  Slist headers;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals_ascii(name, "content-type")) has_content_type = true;
    if (!append(headers, value.empty() ? name + ";" : name + ": " + value)) {
      return HttpFailure::builder("out of memory");
    }
  }
  // No "Expect: 100-continue" round trip for larger bodies, and no form content type the caller
  // did not ask for.
  if (!append(headers, "Expect:")) return HttpFailure::builder("out of memory");
  if (!has_content_type && !append(headers, "Content-Type:"))
    return HttpFailure::builder("out of memory");

  std::string origin = url.origin + "|" + proxy.proxy;
  CURL* handle = take_handle(origin);
  if (!handle) return HttpFailure::builder("cannot create a transfer handle");

  auto prepared = std::make_unique<Prepared>(std::move(request), handle);
  prepared->headers = std::move(headers);
  prepared->origin = std::move(origin);
  const HttpRequest& req = prepared->request;
  Transfer& t = prepared->transfer;
  const char* protocols = schemes == Schemes::HttpsOnly ? "https" : "http,https";
  curl_easy_setopt(handle, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, t.error_buffer.data());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  const bool https_redirects =
      schemes == Schemes::HttpsOnly || request.redirect_schemes == Schemes::HttpsOnly;
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, https_redirects ? "https" : protocols);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION,
                   request.redirects == Redirects::Follow ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (const auto& ca_folder = system_ca_folder()) {
    // The folder holds what the bundle holds; the bundle is not read as well.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, ca_folder->c_str());
    curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, ca_folder->c_str());
  }
  if (ca_bundle) {
    curl_blob blob{ca_bundle->data(), ca_bundle->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (user_agent) curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent->c_str());
  if (receive_buffer > 0) {
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(receive_buffer));
  }

  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  // The read time-out is "no byte for this long", watched here: the transfer layer's own low-speed
  // limit is an average, which a server sending a byte now and then stays under.
  t.read_timeout = read_timeout;
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
  auto total = req.timeout.value_or(total_timeout);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));

  if (req.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET" && req.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    if (req.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (req.method == "POST" || !req.body.empty()) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, req.body.data());
    }
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, prepared->headers.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);

  return prepared;
}

HttpResult HttpClient::Impl::finish(Prepared& prepared, CURLcode rc) {
  Transfer& t = prepared.transfer;
  CURL* handle = t.handle;
  if (rc == CURLE_OK && !t.head_delivered) {
    try {
      t.deliver_head();
    } catch (...) {
      t.callback_error = std::current_exception();
    }
  }
  std::optional<HttpFailure> failure;
  if (rc != CURLE_OK && t.read_timed_out) {
    failure = HttpFailure::from_curl(
        CURLE_OPERATION_TIMEDOUT,
        {fmt::format("no data received for {} ms", t.read_timeout.count())}, t.head_final);
    if (t.head_final && !t.head_delivered) t.fill_head();
  } else if (rc != CURLE_OK && !t.stopped && !t.callback_error) {
    failure = HttpFailure::from_curl(rc, t.causes(rc), t.head_final);
    if (t.head_final && !t.head_delivered) t.fill_head();
  } else if (rc == CURLE_OK && t.ends_at_close && !t.close_notice.load() && !t.stopped) {
    failure = HttpFailure::from_curl(
        CURLE_PARTIAL_FILE, {"the connection ended without the server's close notice"}, true);
  }
  // The handle's options point into this frame; drop them before the handle waits in the pool.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  give_back(handle, std::move(prepared.origin));

  if (t.callback_error) std::rethrow_exception(t.callback_error);
  if (failure) {
    if (t.head_final) return HttpResult(std::move(*failure), std::move(t.response));
    return HttpResult(std::move(*failure));
  }
  t.response.stopped = t.stopped;
  return HttpResult(std::move(t.response));
}

HttpResult HttpClient::Impl::perform(const HttpRequest& request) {
  auto prepared = prepare(request);
  if (auto* failure = std::get_if<HttpFailure>(&prepared)) return *failure;
  auto& ready = *std::get<std::unique_ptr<Prepared>>(prepared);
  return finish(ready, curl_easy_perform(ready.transfer.handle));
}

// ---------------------------------------------------------------------------------------------
// Builder and client

HttpClientBuilder& HttpClientBuilder::user_agent(std::string value) {
  user_agent_ = std::move(value);
  return *this;
}
HttpClientBuilder& HttpClientBuilder::connect_timeout(std::chrono::milliseconds value) {
  connect_timeout_ = value;
  return *this;
}
HttpClientBuilder& HttpClientBuilder::read_timeout(std::chrono::milliseconds value) {
  read_timeout_ = value;
  return *this;
}
HttpClientBuilder& HttpClientBuilder::total_timeout(std::chrono::milliseconds value) {
  total_timeout_ = value;
  return *this;
}
HttpClientBuilder& HttpClientBuilder::schemes(Schemes value) {
  schemes_ = value;
  return *this;
}
HttpClientBuilder& HttpClientBuilder::receive_buffer(std::size_t bytes) {
  receive_buffer_ = std::min<std::size_t>(bytes, CURL_MAX_READ_SIZE);
  return *this;
}
HttpClientBuilder& HttpClientBuilder::environment(HttpEnvironment value) {
  environment_ = std::move(value);
  return *this;
}

namespace {

AppError build_error(std::string cause) {
  return AppError::network(describe_http_error(HttpFailure::builder(std::move(cause))));
}

// The extra CA file, after the system's CA bundle as the transfer layer would load it unless
// `with_system` is false (the system's certificates come from its folder then). The extra file
// exists for the tests' loopback servers; nothing in the product sets it.
Result<std::string> bundle_with_extra_ca(const std::string& extra_path, bool with_system) {
  const auto& files = *platform::host_files();
  // A CA bundle of every public authority is a few hundred KiB.
  constexpr std::uint64_t kMaxBundleBytes = 16 * 1024 * 1024;
  auto extra = files.read_file(extra_path, kMaxBundleBytes);
  if (!extra.ok()) {
    return build_error(fmt::format("cannot read QO_EXTRA_CA_FILE {}: {}", extra_path,
                                   extra.error().io_code().message()));
  }
  if (extra->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return build_error(fmt::format("QO_EXTRA_CA_FILE {} holds no PEM certificate", extra_path));
  }
  std::string bundle;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), &curl_easy_cleanup);
  char* system_path = nullptr;
  if (with_system && probe &&
      curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &system_path) == CURLE_OK && system_path) {
    if (auto system = files.read_file(system_path, kMaxBundleBytes); system.ok())
      bundle = std::move(*system);
  }
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += *extra;
  return bundle;
}

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClientBuilder::build() const {
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->user_agent = user_agent_;
  impl->connect_timeout = connect_timeout_;
  impl->read_timeout = read_timeout_;
  impl->total_timeout = total_timeout_;
  impl->schemes = schemes_;
  impl->receive_buffer = receive_buffer_;
  impl->env = environment_ ? *environment_ : HttpEnvironment::from(*platform::host_environment());

  if (auto extra = impl->env.non_empty("QO_EXTRA_CA_FILE")) {
    if (!global_init_ok()) return build_error("cannot initialise the transfer library");
    auto bundle = bundle_with_extra_ca(*extra, !system_ca_folder());
    if (!bundle.ok()) return std::move(bundle).error();
    impl->ca_bundle = std::move(bundle).value();
  }

  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClientBuilder with_user_agent(HttpClientBuilder builder) {
  builder.user_agent(std::string(kUserAgent));
  return builder;
}

HttpClientBuilder general_client_builder() {
  auto builder = with_user_agent(HttpClientBuilder());
  builder.connect_timeout(10s).read_timeout(30s).total_timeout(60s);
  return builder;
}

HttpClientBuilder gateway_client_builder() {
  auto builder = with_user_agent(HttpClientBuilder());
  builder.connect_timeout(10s).read_timeout(45s).total_timeout(45s);
  return builder;
}

HttpClientBuilder download_client_builder() {
  auto builder = with_user_agent(HttpClientBuilder());
  // Large reads: fewer trips through the transfer layer's loop for the same bytes.
  builder.connect_timeout(10s)
      .read_timeout(30s)
      .schemes(Schemes::HttpsOnly)
      .receive_buffer(kDownloadReceiveBuffer);
  return builder;
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

HttpResult HttpClient::send_blocking(const HttpRequest& request) const {
  return impl_->perform(request);
}

Task<HttpResult> HttpClient::send(Runtime&, HttpRequest request) const {
  // Held until the transfer has ended: the loop belongs to the client.
  const auto self = shared_from_this();
  auto prepared = impl_->prepare(std::move(request));
  if (auto* failure = std::get_if<HttpFailure>(&prepared)) co_return *failure;
  std::shared_ptr<Impl::Prepared> transfer = std::move(std::get<0>(prepared));
  Impl* impl = impl_.get();

  // The transfer runs on the client's loop; the caller resumes on its own executor when it ends,
  // with the answer or with what a body callback threw. The initiation owns nothing (g++ 12
  // destroys a lambda built inside a co_await expression twice); what the transfer needs is
  // copied into the callback that the loop keeps until the end.
  auto initiate = [&](auto handler) {
    using Handler = std::decay_t<decltype(handler)>;
    auto waiting = std::make_shared<Handler>(std::move(handler));
    impl->transfer_loop().add(
        transfer->transfer.handle, [self, impl, transfer, waiting](CURLcode rc) {
          std::exception_ptr thrown;
          HttpResult result;
          try {
            result = impl->finish(*transfer, rc);
          } catch (...) {
            thrown = std::current_exception();
          }
          auto executor = boost::asio::get_associated_executor(*waiting);
          boost::asio::post(executor, [waiting, thrown, result = std::move(result)]() mutable {
            std::move (*waiting)(thrown, std::move(result));
          });
        });
  };
  HttpResult result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                                           void(std::exception_ptr, HttpResult)>(
      initiate, boost::asio::use_awaitable);
  co_return result;
}

}  // namespace qo::net
