/*
 * Copies the client's environment variables into a map once and answers proxy lookups from that
 * copy. choose_proxy picks by request scheme, while proxy_passwords goes through all six proxy
 * names, whether chosen or not. Values are read through non_empty, which treats an empty one as
 * unset; the REQUEST_METHOD test asks only whether the name is present.
 */
#include "net/proxy.h"

#include <algorithm>
#include <initializer_list>

#include "core/ascii.h"

namespace qo::net {

namespace {

constexpr std::string_view kProxyVariables[] = {
    "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
};

// A name missing here never enters the snapshot made by from, so is_set reports it unset even when
// the process has it.
constexpr std::string_view kClientVariables[] = {
    "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",     "ALL_PROXY",
    "all_proxy",   "NO_PROXY",    "no_proxy",   "REQUEST_METHOD", "QO_EXTRA_CA_FILE",
};

std::optional<std::string> first_of(const HttpEnvironment& env,
                                    std::initializer_list<std::string_view> names) {
  // With HTTPS_PROXY empty and https_proxy filled, the loop passes over the first and returns the
  // second.
  for (auto name : names) {
    if (auto value = env.non_empty(name)) return value;
  }
  return std::nullopt;
}

}  // namespace

HttpEnvironment HttpEnvironment::from(const platform::Environment& env) {
  std::map<std::string, std::string> vars;
  for (auto name : kClientVariables) {
    if (auto value = env.get(name)) vars.emplace(std::string(name), std::move(*value));
  }
  return HttpEnvironment(std::move(vars));
}

std::optional<std::string> HttpEnvironment::non_empty(std::string_view name) const {
  auto it = vars_.find(std::string(name));
  if (it == vars_.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

ProxyChoice choose_proxy(const HttpEnvironment& env, std::string_view scheme) {
  std::optional<std::string> proxy;
  if (scheme == "https") {
    proxy = first_of(env, {"HTTPS_PROXY", "https_proxy"});
  } else if (scheme == "http" && !env.is_set("REQUEST_METHOD")) {
    proxy = first_of(env, {"HTTP_PROXY", "http_proxy"});
  }
  // Also the fallback for http while REQUEST_METHOD is set, and the only source for any other
  // scheme.
  if (!proxy) proxy = first_of(env, {"ALL_PROXY", "all_proxy"});

  ProxyChoice choice;
  choice.proxy = proxy.value_or("");
  choice.no_proxy = first_of(env, {"NO_PROXY", "no_proxy"}).value_or("");
  return choice;
}

bool is_proxy_variable(std::string_view name) {
  return std::ranges::any_of(kProxyVariables,
                             [name](std::string_view proxy) { return iequals_ascii(proxy, name); });
}

KnownSecrets proxy_passwords(const HttpEnvironment& env) {
  KnownSecrets passwords;
  for (std::string_view name : kProxyVariables) {
    if (auto value = env.non_empty(name)) passwords.add_proxy_password(*value);
  }
  return passwords;
}

}  // namespace qo::net
