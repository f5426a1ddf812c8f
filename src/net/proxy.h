#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "secrets/known_secrets.h"

namespace qo::net {

// The environment variables an HTTP client reads, as they were when the client was built: the
// proxy variables in both letter cases, REQUEST_METHOD, and QO_EXTRA_CA_FILE (tests only: one more
// CA file to trust beside the system's bundle). A variable that is set but empty is kept, so
// "set" and "non-empty" can be told apart.
class HttpEnvironment {
 public:
  HttpEnvironment() = default;
  explicit HttpEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}

  // A snapshot of the variables above as `env` holds them.
  static HttpEnvironment from(const platform::Environment& env);

  bool is_set(std::string_view name) const { return vars_.find(std::string(name)) != vars_.end(); }
  // The value when it is set and not empty.
  std::optional<std::string> non_empty(std::string_view name) const;

 private:
  std::map<std::string, std::string> vars_;
};

// The proxy for one request and the hosts that bypass it, in the form the transfer layer takes:
// an empty `proxy` means a direct connection.
struct ProxyChoice {
  std::string proxy;
  std::string no_proxy;
};

// The proxy for a URL of the given scheme ("http" or "https", lower case): HTTPS_PROXY for https,
// HTTP_PROXY for http (ignored while REQUEST_METHOD is set, since a CGI request can set it through
// its "Proxy" header), then ALL_PROXY; the upper-case name wins over the lower-case one and an
// empty value counts as unset. NO_PROXY (or no_proxy) lists the hosts reached directly.
ProxyChoice choose_proxy(const HttpEnvironment& env, std::string_view scheme);

// Whether a variable names a proxy the clients use: HTTPS_PROXY, HTTP_PROXY or ALL_PROXY, in any
// letter case (Windows reads a variable's name so).
bool is_proxy_variable(std::string_view name);

// The passwords of the proxies the variables name, in every case: a client masks them in every
// failure text it gives, since the transfer layer quotes a proxy address it cannot use whole.
KnownSecrets proxy_passwords(const HttpEnvironment& env);

}  // namespace qo::net
