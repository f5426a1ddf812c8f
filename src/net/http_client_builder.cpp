/*
 * Collects a client's settings and turns them into a shared client. Each setter overwrites one
 * stored value and returns the same builder, so calls chain and the last one wins. `build` copies
 * the values into a new `Impl`, so later changes to the builder don't reach clients already built.
 */
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "net/ca_bundle.h"
#include "net/http_client.h"
#include "net/http_client_impl.h"

namespace qo::net {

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
  // A larger size is cut to libcurl's maximum; zero stays zero.
  receive_buffer_ = std::min<std::size_t>(bytes, CURL_MAX_READ_SIZE);
  return *this;
}
Result<std::shared_ptr<HttpClient>> HttpClientBuilder::build(HttpEnvironment env,
                                                             const platform::Files& files) const {
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->user_agent = user_agent_;
  impl->connect_timeout = connect_timeout_;
  impl->read_timeout = read_timeout_;
  impl->total_timeout = total_timeout_;
  impl->schemes = schemes_;
  impl->receive_buffer = receive_buffer_;
  impl->env = std::move(env);
  // Must read `impl->env`: `env` has just been moved from.
  impl->proxy_secrets = proxy_passwords(impl->env);

  if (auto extra = impl->env.non_empty("QO_EXTRA_CA_FILE")) {
    auto bundle = bundle_with_extra_ca(files, *extra);
    // Fails the build instead of going on without the extra CA.
    if (!bundle.ok()) return std::move(bundle).error();
    impl->ca_bundle = std::move(bundle).value();
  }

  // `make_shared` cannot call the private constructor.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

}  // namespace qo::net
