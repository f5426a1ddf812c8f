// The program's clients, by what they talk to.

#include <chrono>
#include <cstddef>
#include <string>

#include "net/http_client.h"

namespace qo::net {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kDownloadReceiveBuffer = 512 * 1024;

}  // namespace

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

}  // namespace qo::net
