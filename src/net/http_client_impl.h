#pragma once

// A client's state: its settings, its pool of idle handles with the DNS cache they share, and its
// transfer loop. Made by the builder, used by the client.

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/http_client.h"
#include "net/proxy.h"
#include "net/transfer_loop.h"

namespace qo::net {

struct HttpClient::Impl {
  std::optional<std::string> user_agent;
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds read_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  Schemes schemes = Schemes::HttpAndHttps;
  std::size_t receive_buffer = 0;
  HttpEnvironment env;
  // The passwords of the proxies `env` names, masked in every failure text of this client.
  KnownSecrets proxy_secrets;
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

  ~Impl();

  // A tenth of the read time-out, so that it fires within a tenth of its time; at most a second.
  std::chrono::milliseconds loop_tick() const;
  TransferLoop& transfer_loop();

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock_share(CURL*, curl_lock_data data, void* self);
  // An idle handle, preferably one that last talked to the same origin through the same proxy.
  CURL* take_handle(const std::string& origin);
  // The DNS cache all transfers of this client share, or null when it cannot be made.
  CURLSH* make_share();
  void give_back(CURL* handle, std::string origin);

  // The failure with the proxies' passwords and that of the request's address masked in each
  // cause: the transfer layer and the URL reader may quote either.
  HttpFailure masked(HttpFailure failure, std::string_view url) const;

  struct Prepared;
  // A transfer set up and ready to run, or why it cannot be.
  std::variant<std::unique_ptr<Prepared>, HttpFailure> prepare(HttpRequest request);
  // The answer of a transfer that ended with `rc`; rethrows what a body callback threw.
  HttpResult finish(Prepared& prepared, CURLcode rc);
  HttpResult perform(const HttpRequest& request);

 private:
  // Whether redirects of this request are followed to https only.
  bool https_redirects(const HttpRequest& request) const;
  // The handle's scheme, redirect, TLS, certificate, proxy and identity options.
  void set_connection_options(CURL* handle, const HttpRequest& request, const ProxyChoice& proxy);
  // The connect, read and total time-outs, with the watch that keeps the read time-out.
  void set_time_limits(Prepared& prepared) const;
};

}  // namespace qo::net
