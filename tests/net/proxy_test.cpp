/*
 * Pins how a proxy is picked from a set of environment variables. Each test fills an
 * HttpEnvironment, from a map or through HttpEnvironment::from, and reads the proxy or no_proxy
 * field of what choose_proxy returns for a scheme. The expected values fix an order of precedence
 * between the variables, and the cases in which one of them is passed over.
 */
#include "net/proxy.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace qo::net {
namespace {

using Vars = std::map<std::string, std::string>;

// An empty proxy means that none is chosen for the scheme.
struct ProxyCase {
  const char* name;
  std::map<std::string, std::string> vars;
  const char* scheme;
  const char* proxy;
};

// The order is the scheme's own variable in upper case, then in lower case, then ALL_PROXY in
// either case. An empty HTTPS_PROXY counts as unset, so the lower-case name is used.
// REQUEST_METHOD works by being present at all, even empty: it turns off HTTP_PROXY and
// http_proxy, while HTTPS_PROXY and ALL_PROXY still count.
TEST(ProxyTest, ChoosesTheVariableForTheScheme) {
  const ProxyCase cases[] = {
      {"https upper", {{"HTTPS_PROXY", "http://a:1"}}, "https", "http://a:1"},
      {"https lower", {{"https_proxy", "http://b:2"}}, "https", "http://b:2"},
      {"upper wins",
       {{"HTTPS_PROXY", "http://a:1"}, {"https_proxy", "http://b:2"}},
       "https",
       "http://a:1"},
      {"empty upper is unset",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://b:2"}},
       "https",
       "http://b:2"},
      {"http proxy not for https", {{"HTTP_PROXY", "http://c:3"}}, "https", ""},
      {"https proxy not for http", {{"HTTPS_PROXY", "http://a:1"}}, "http", ""},
      {"http upper", {{"HTTP_PROXY", "http://c:3"}}, "http", "http://c:3"},
      {"http lower", {{"http_proxy", "http://d:4"}}, "http", "http://d:4"},
      {"all proxy fallback", {{"ALL_PROXY", "socks5://e:5"}}, "https", "socks5://e:5"},
      {"all proxy lower", {{"all_proxy", "socks5://f:6"}}, "http", "socks5://f:6"},
      {"scheme variable before all",
       {{"ALL_PROXY", "socks5://e:5"}, {"http_proxy", "http://d:4"}},
       "http",
       "http://d:4"},
      {"cgi ignores HTTP_PROXY",
       {{"HTTP_PROXY", "http://c:3"}, {"REQUEST_METHOD", "GET"}},
       "http",
       ""},
      {"cgi ignores http_proxy",
       {{"http_proxy", "http://d:4"}, {"REQUEST_METHOD", ""}},
       "http",
       ""},
      {"cgi keeps ALL_PROXY",
       {{"HTTP_PROXY", "http://c:3"}, {"ALL_PROXY", "http://e:5"}, {"REQUEST_METHOD", "GET"}},
       "http",
       "http://e:5"},
      {"cgi keeps HTTPS_PROXY",
       {{"HTTPS_PROXY", "http://a:1"}, {"REQUEST_METHOD", "GET"}},
       "https",
       "http://a:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets an environment of its own, so no variable carries over from the row before.
    EXPECT_EQ(choose_proxy(HttpEnvironment(c.vars), c.scheme).proxy, c.proxy);
  }
}

TEST(ProxyTest, NoProxyInEitherCase) {
  EXPECT_EQ(
      choose_proxy(HttpEnvironment(Vars{{"NO_PROXY", "a.example,10.0.0.0/8"}}), "https").no_proxy,
      "a.example,10.0.0.0/8");
  EXPECT_EQ(choose_proxy(HttpEnvironment(Vars{{"no_proxy", "*"}}), "http").no_proxy, "*");
  // With both spellings set the upper-case one wins, as it does for the proxy variables.
  EXPECT_EQ(
      choose_proxy(HttpEnvironment(Vars{{"NO_PROXY", "x"}, {"no_proxy", "y"}}), "http").no_proxy,
      "x");
  EXPECT_EQ(choose_proxy(HttpEnvironment(), "http").no_proxy, "");
}

// The client's variables are taken from the environment it is given, an empty one still set (an
// empty REQUEST_METHOD still turns HTTP_PROXY off); other names are not taken.
TEST(ProxyTest, TakesItsVariablesFromTheEnvironment) {
  const platform::MemoryEnvironment env{{"HTTP_PROXY", "http://c:3"},
                                        {"REQUEST_METHOD", ""},
                                        {"HTTPS_PROXY", "http://a:1"},
                                        {"OTHER_PROXY", "http://x:9"}};
  const HttpEnvironment vars = HttpEnvironment::from(env);
  // is_set tells an empty variable from a missing one, which the REQUEST_METHOD rule depends on.
  EXPECT_TRUE(vars.is_set("REQUEST_METHOD"));
  EXPECT_FALSE(vars.is_set("OTHER_PROXY"));
  // HTTP_PROXY was taken over but is turned off by the empty REQUEST_METHOD, and there is no
  // ALL_PROXY to fall back to.
  EXPECT_EQ(choose_proxy(vars, "http").proxy, "");
  EXPECT_EQ(choose_proxy(vars, "https").proxy, "http://a:1");
}

}  // namespace
}  // namespace qo::net
