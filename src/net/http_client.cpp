#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/text.h"
#include "net/ca_bundle.h"
#include "net/http_client_impl.h"
#include "net/request_checks.h"
#include "net/transfer.h"
#include "net/transfer_library.h"

namespace qo::net {

namespace {

using namespace std::chrono_literals;

constexpr long kMaxRedirects = 10;
constexpr size_t kMaxIdleHandles = 16;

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

// Whether the transfer ended at a redirect's target that it would not follow: it got there by a
// redirect, and the target's scheme is none it follows redirects to. An answer that is no HTTP ends
// a transfer at an address it did take, redirected or not.
RedirectRefused redirect_refused(CURL* handle, bool https_only) {
  long redirects = 0;
  char* url = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK ||
      redirects == 0 || curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK ||
      url == nullptr) {
    return RedirectRefused::No;
  }
  const std::string target = to_lower_ascii(url);
  const bool followed =
      target.starts_with("https://") || (!https_only && target.starts_with("http://"));
  return followed ? RedirectRefused::No : RedirectRefused::Yes;
}

// The request's header lines as the transfer layer takes them. No "Expect: 100-continue" round
// trip for larger bodies, and no form content type the caller did not ask for.
std::variant<Slist, HttpFailure> header_list(const HttpRequest& request) {
  Slist headers;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals_ascii(name, "content-type")) has_content_type = true;
    if (!append(headers, value.empty() ? name + ";" : name + ": " + value)) {
      return HttpFailure::builder("out of memory");
    }
  }
  if (!append(headers, "Expect:")) return HttpFailure::builder("out of memory");
  if (!has_content_type && !append(headers, "Content-Type:"))
    return HttpFailure::builder("out of memory");
  return headers;
}

void set_method_and_body(CURL* handle, const HttpRequest& req) {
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
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Client state

HttpClient::Impl::~Impl() {
  loop.reset();  // ends the transfers still under way
  for (auto& entry : idle) curl_easy_cleanup(entry.handle);
  if (share) curl_share_cleanup(share);
}

std::chrono::milliseconds HttpClient::Impl::loop_tick() const {
  if (read_timeout <= 0ms) return 1000ms;
  return std::clamp<std::chrono::milliseconds>(read_timeout / 10, 10ms, 1000ms);
}

TransferLoop& HttpClient::Impl::transfer_loop() {
  std::call_once(loop_started, [this] { loop = std::make_unique<TransferLoop>(loop_tick()); });
  return *loop;
}

void HttpClient::Impl::lock_share(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Impl*>(self)->share_locks[data].lock();
}
void HttpClient::Impl::unlock_share(CURL*, curl_lock_data data, void* self) {
  static_cast<Impl*>(self)->share_locks[data].unlock();
}

CURL* HttpClient::Impl::take_handle(const std::string& origin) {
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

CURLSH* HttpClient::Impl::make_share() {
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

void HttpClient::Impl::give_back(CURL* handle, std::string origin) {
  {
    std::lock_guard lock(pool_mutex);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back({handle, std::move(origin)});
      return;
    }
  }
  curl_easy_cleanup(handle);
}

// ---------------------------------------------------------------------------------------------
// Setting a transfer up

// Everything a transfer's handle points into, kept together until the transfer ends.
struct HttpClient::Impl::Prepared {
  explicit Prepared(HttpRequest r, CURL* h) : request(std::move(r)), transfer{request, h} {}
  HttpRequest request;
  Transfer transfer;
  Slist headers;
  std::string origin;
};

HttpFailure HttpClient::Impl::masked(HttpFailure failure, std::string_view url) const {
  // By value only: whoever shows a cause masks it whole, the patterns after every secret the
  // program knows, as a pattern that ran first could cut one of them.
  KnownSecrets secrets = proxy_secrets;
  secrets.add_url_password(url);
  for (std::string& cause : failure.causes) cause = secrets.mask_values(cause);
  return failure;
}

std::variant<std::unique_ptr<HttpClient::Impl::Prepared>, HttpFailure> HttpClient::Impl::prepare(
    HttpRequest request) {
  if (auto bad = check_request(request)) return masked(*bad, request.url);
  if (!transfer_layer_ready())
    return HttpFailure::builder("cannot initialise the transfer library");
  auto target_or = check_target(request.url, schemes);
  if (auto* failure = std::get_if<HttpFailure>(&target_or)) return masked(*failure, request.url);
  const RequestTarget& target = std::get<RequestTarget>(target_or);

  // The proxy is chosen here and always set, so the transfer layer never reads the environment
  // itself (it would ignore the upper-case HTTP_PROXY and REQUEST_METHOD).
  ProxyChoice proxy =
      request.proxy == ProxyUse::Direct ? ProxyChoice{} : choose_proxy(env, target.scheme);

  auto headers = header_list(request);
  if (auto* failure = std::get_if<HttpFailure>(&headers)) return *failure;

  std::string origin = target.origin + "|" + proxy.proxy;
  CURL* handle = take_handle(origin);
  if (!handle) return HttpFailure::builder("cannot create a transfer handle");

  auto prepared = std::make_unique<Prepared>(std::move(request), handle);
  prepared->headers = std::move(std::get<Slist>(headers));
  prepared->origin = std::move(origin);
  const HttpRequest& req = prepared->request;
  Transfer& t = prepared->transfer;
  // The address as the URL reader wrote it back, never as given: the transfer layer would read some
  // texts otherwise (it ends the user information at the first "@").
  curl_easy_setopt(handle, CURLOPT_URL, target.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, t.error_buffer.data());
  set_connection_options(handle, req, proxy);
  set_time_limits(*prepared);
  set_method_and_body(handle, req);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, prepared->headers.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);
  return prepared;
}

bool HttpClient::Impl::https_redirects(const HttpRequest& request) const {
  return schemes == Schemes::HttpsOnly || request.redirect_schemes == Schemes::HttpsOnly;
}

void HttpClient::Impl::set_connection_options(CURL* handle, const HttpRequest& request,
                                              const ProxyChoice& proxy) {
  const char* protocols = schemes == Schemes::HttpsOnly ? "https" : "http,https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                   https_redirects(request) ? "https" : protocols);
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
}

void HttpClient::Impl::set_time_limits(Prepared& prepared) const {
  CURL* handle = prepared.transfer.handle;
  Transfer& t = prepared.transfer;
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  // The read time-out is "no byte for this long", watched here: the transfer layer's own low-speed
  // limit is an average, which a server sending a byte now and then stays under.
  t.read_timeout = read_timeout;
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
  auto total = prepared.request.timeout.value_or(total_timeout);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
}

// ---------------------------------------------------------------------------------------------
// Running a transfer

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
    failure = HttpFailure::from_curl(rc, t.causes(rc), t.head_final,
                                     redirect_refused(handle, https_redirects(prepared.request)));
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
    failure = masked(std::move(*failure), prepared.request.url);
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
// The client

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
