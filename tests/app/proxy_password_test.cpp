// A secret the program learns from its environment (the password of a proxy variable, the value of
// a variable named like a key) is masked in every text of the commands that reach the network,
// whatever its shape: the answers of probe_mirrors, test_connectivity and fetch_docs_index, the
// "log://log" events and the log file. The transfer layer quotes a proxy address it cannot use
// whole ("Unsupported proxy syntax in '...'"), and no pattern finds a password with a blank in it.
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/url/pct_string_view.hpp>

#include "app/app_fixture.h"
#include "app/driver_home.h"
#include "core/json_record.h"
#include "support/https_server.h"
#include "support/log_capture.h"
#include "support/text_runs.h"

namespace qo::app {
namespace {

using qo::testing::read_file;
using testing::DriverHome;
using testing::DriverRun;
using ::testing::HasSubstr;
using testing::TempApp;

constexpr std::string_view kKey = "sk-proxy0123456789abcdefghijklmn";

// The text with its "%xx" escapes decoded; itself when one is not an escape.
std::string percent_decoded(std::string_view text) {
  const auto encoded = boost::urls::make_pct_string_view(text);
  return encoded.has_value() ? encoded->decode() : std::string(text);
}

// The runs of 6 characters of `secret` (as it is and percent-decoded) that `text` shows.
std::vector<std::string> runs_shown(std::string_view secret, std::string_view text) {
  std::vector<std::string> shown;
  for (const std::string& form : {std::string(secret), percent_decoded(secret)}) {
    for (const std::string& run : qo::testing::runs_of(form, 6)) {
      if (text.find(run) != std::string_view::npos) shown.push_back(run);
    }
  }
  return shown;
}

json::Value probe_request(const std::string& base_url) {
  return {{"request",
           {{"baseUrl", base_url},
            {"apiKey", std::string(kKey)},
            {"model", "m"},
            {"protocol", "responses"}}}};
}

// The settings of a machine whose every address is a loopback one.
json::Value loopback_settings(const std::string& origin) {
  return {{"gateway",
           {{"baseUrl", origin + "/v1"}, {"protocol", "responses"}, {"presetProviderName", "Q"}}},
          {"mirrors",
           {{"npmRegistries", {{{"id", "official"}, {"url", origin + "/npm/"}}}},
            {"nodeDist", {{{"id", "official"}, {"url", origin + "/node/"}}}},
            {"probeTimeoutMs", 2000}}},
          {"docs",
           {{"baseUrl", origin + "/docs"}, {"indexPath", "index.json"}, {"cacheTtlSeconds", 0}}}};
}

// ----- one secret through the headless driver --------------------------------------------------

constexpr std::string_view kSecret = "abcd efghijklmnop";

class ProxyPasswordDriver : public ::testing::Test {
 protected:
  // The three commands, answered through the real driver.
  DriverRun run_commands(const std::string& origin) {
    const json::Value settings = loopback_settings(origin);
    home.root.write(".config/com.quorvalent.onboarding/app-config.json", json::dump(settings));
    home.extra_env.push_back("QO_EXTRA_CA_FILE=" + test::test_ca_file());
    return home.run({
        json::dump({{"id", "mirrors"}, {"cmd", "probe_mirrors"}, {"args", json::Value::object()}}),
        json::dump({{"id", "tested"},
                    {"cmd", "test_connectivity"},
                    {"args", probe_request(origin + "/v1")}}),
        json::dump({{"id", "docs"}, {"cmd", "fetch_docs_index"}, {"args", {{"lang", "en"}}}}),
    });
  }

  // Every line the driver wrote and the log file show none of the secret.
  void expect_masked_everywhere(const DriverRun& run) const {
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    for (const json::Value& line : run.lines) {
      EXPECT_THAT(runs_shown(kSecret, json::dump(line)), ::testing::IsEmpty()) << json::dump(line);
    }
    const std::string log = read_file(home.log_file());
    EXPECT_THAT(runs_shown(kSecret, log), ::testing::IsEmpty()) << log;
    // Every address the commands reached was a loopback one.
    EXPECT_THAT(log, HasSubstr("config: source = BundledWithOverride"));
  }

  DriverHome home;
};

// The proxy of every request holds the password: each request fails before it is sent, and the
// transfer layer's text quotes the address, password and all.
TEST_F(ProxyPasswordDriver, AProxysPasswordWithABlankIsMaskedInAnswersEventsAndTheLogFile) {
  const std::string proxy =
      fmt::format("http://user:{}@127.0.0.1:{}", kSecret, test::closed_port());
  home.extra_env.push_back("HTTPS_PROXY=" + proxy);
  const DriverRun run = run_commands("https://127.0.0.1:" + std::to_string(test::closed_port()));
  expect_masked_everywhere(run);

  // The failures were there to be masked.
  const json::Value mirrors = run.answer("mirrors");
  ASSERT_EQ(mirrors["ok"], true) << json::dump(mirrors);
  EXPECT_THAT(mirrors["value"]["probes"][0]["error"].get<std::string>(),
              HasSubstr("Unsupported proxy syntax in 'http://[REDACTED]@127.0.0.1:"));
  const json::Value tested = run.answer("tested");
  ASSERT_EQ(tested["ok"], true) << json::dump(tested);
  EXPECT_THAT(tested["value"]["gateway"]["message"].get<std::string>(),
              HasSubstr("proxy syntax in 'http://[REDACTED]@"));
  EXPECT_THAT(tested["value"]["models"]["gateway"]["message"].get<std::string>(),
              HasSubstr("proxy syntax in 'http://[REDACTED]@"));
  EXPECT_EQ(run.answer("docs")["ok"], true);
  bool logged = false;
  for (const json::Value& event : run.events("log://log")) {
    logged |= event["message"].get<std::string>().find("proxy syntax") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  EXPECT_THAT(read_file(home.log_file()), HasSubstr("proxy syntax in 'http://[REDACTED]@"));
}

// A variable named like a key holds the same secret, and the servers quote it back: the gateway in
// its error messages, the documentation site in the index's titles.
TEST_F(ProxyPasswordDriver, AKeyLikeVariablesValueIsMaskedInWhatTheServersQuoteBack) {
  home.extra_env.push_back("BUILD_SERVICE_TOKEN=" + std::string(kSecret));
  test::TestServer server;
  const std::string quoted = "rejected for " + std::string(kSecret);
  for (const std::string endpoint : {"/v1/models", "/v1/responses"}) {
    server.on(endpoint,
              test::Reply{.status = 502, .body = json::dump({{"error", {{"message", quoted}}}})});
  }
  server.on("/docs/en/index.json",
            test::Reply{.body = json::dump({{"sections",
                                             {{"extra", "Extra " + std::string(kSecret), "extra.md",
                                               "en", nullptr}}}})});
  const DriverRun run = run_commands(server.url(""));
  expect_masked_everywhere(run);

  const json::Value tested = run.answer("tested");
  ASSERT_EQ(tested["ok"], true) << json::dump(tested);
  EXPECT_EQ(tested["value"]["gateway"]["message"], "rejected for [REDACTED]");
  EXPECT_EQ(tested["value"]["models"]["gateway"]["message"], "rejected for [REDACTED]");
  const json::Value docs = run.answer("docs");
  ASSERT_EQ(docs["ok"], true) << json::dump(docs);
  EXPECT_EQ(docs["value"]["source"], "remote");
  EXPECT_EQ(docs["value"]["sections"][0]["title"], "Extra [REDACTED]");
}

// One secret stands in config.toml (a credential, a comment, another key) and in the proxy
// variable: the status, the report, every answer, event and the log file show none of it.
TEST_F(ProxyPasswordDriver, OneSecretInTheFileAndTheProxyIsMaskedWhereverItStands) {
  const std::string secret(kSecret);
  home.root.write(".codex/config.toml", "model = \"m\"\n# previous password: " + secret +
                                            "\nnote = \"" + secret +
                                            "\"\n[model_providers.q]\n"
                                            "base_url = \"https://gw.example/v1\"\n"
                                            "api_password = \"" +
                                            secret + "\"\n");
  home.extra_env.push_back(
      fmt::format("HTTPS_PROXY=http://user:{}@127.0.0.1:{}", kSecret, test::closed_port()));
  const std::string origin = "https://127.0.0.1:" + std::to_string(test::closed_port());
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  json::dump(loopback_settings(origin)));
  // The refusal comes after the status has read the file.
  const DriverRun run = home.run_in_turn({
      json::dump(
          {{"id", "status"}, {"cmd", "codex_config_status"}, {"args", json::Value::object()}}),
      json::dump({{"id", "mirrors"}, {"cmd", "probe_mirrors"}, {"args", json::Value::object()}}),
      json::dump({{"id", "tested"},
                  {"cmd", "test_connectivity"},
                  {"args", probe_request(origin + "/v1")}}),
      json::dump({{"id", "docs"}, {"cmd", "fetch_docs_index"}, {"args", {{"lang", "en"}}}}),
      json::dump({{"id", "report"},
                  {"cmd", "build_diagnostic_report"},
                  {"args", {{"diagnoses", json::Value::array()}}}}),
      // A refusal that quotes what it was sent.
      json::dump({{"id", "refused"},
                  {"cmd", "plan_path_repair"},
                  {"args", {{"dir", "/x/" + secret + "/bin"}}}}),
  });
  expect_masked_everywhere(run);
  EXPECT_EQ(run.answer("status")["value"]["currentRedacted"],
            "model = \"m\"\n# previous password: [REDACTED]\nnote = \"[REDACTED]\"\n"
            "[model_providers.q]\nbase_url = \"https://gw.example/v1\"\n"
            "api_password = \"[REDACTED]\"\n");
  EXPECT_THAT(json::dump(run.answer("refused")), HasSubstr("/x/[REDACTED]/bin"));
  EXPECT_THAT(run.answer("report")["value"]["markdown"].get<std::string>(),
              HasSubstr("config.toml: present; keys: model, model_providers, note"));
}

// A credential the program reads from config.toml is known from then on: a later text that quotes
// it, of any command, is masked of it.
TEST_F(ProxyPasswordDriver, ACredentialReadFromTheFileIsMaskedInLaterTexts) {
  const std::string secret = "Zq8-file-only-credential";
  home.root.write(".codex/config.toml", "experimental_bearer_token = \"" + secret + "\"\n");
  home.write_loopback_settings();
  const DriverRun run = home.run_in_turn({
      json::dump(
          {{"id", "status"}, {"cmd", "codex_config_status"}, {"args", json::Value::object()}}),
      json::dump({{"id", "refused"},
                  {"cmd", "plan_path_repair"},
                  {"args", {{"dir", "/x/" + secret + "/bin"}}}}),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_THAT(json::dump(run.answer("refused")), HasSubstr("/x/[REDACTED]/bin"));
  for (const json::Value& line : run.lines) {
    EXPECT_THAT(json::dump(line), ::testing::Not(HasSubstr(secret)));
  }
  EXPECT_THAT(read_file(home.log_file()), ::testing::Not(HasSubstr(secret)));
}

// ----- generated proxy addresses -----------------------------------------------------------------

// Proxy addresses of every shape a user may write, with passwords of every byte class.
class ProxyMaker {
 public:
  explicit ProxyMaker(std::uint64_t seed) : rng_(seed) {}

  struct Proxy {
    std::string variable;
    std::string address;
    std::string password;
  };

  Proxy next(uint16_t port) {
    static const std::vector<std::string> kVariables{"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                                     "all_proxy"};
    static const std::vector<std::string> kSchemes{"http://",  "HTTP://",   "Http://",
                                                   "https://", "socks5://", ""};
    Proxy proxy{.variable = one_of(kVariables), .password = password()};
    // The user is a loopback address: however a reader cuts the authority, no host but the
    // loopback one is ever looked up.
    proxy.address = one_of(kSchemes) + "127.0.0.1:" + proxy.password +
                    "@127.0.0.1:" + std::to_string(port) + one_of({"", "/", "/path"});
    return proxy;
  }

 private:
  // 6 to 24 characters (an escape counts as one), each of a class picked at random, at least one
  // not a letter or digit; never blank at either end, where a value is trimmed.
  std::string password() {
    static const std::vector<std::string> kClasses{
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "0123456789",
        " \t\r\n",
        "\\?#/@:",
        "\"'`",
        "%",
        "!$&()*+,;=~-._[]{}|^<>",
    };
    static const std::vector<std::string> kWide{"é", "中", "𝄞"};
    std::string password;
    const std::size_t length = pick(6, 24);
    for (std::size_t chars = 0; chars < length; ++chars) {
      const std::size_t cls = pick(0, kClasses.size());
      if (cls == kClasses.size()) {
        password += one_of(kWide);
      } else if (kClasses[cls] == "%") {
        password += one_of({"%40", "%3A", "%2F", "%20", "%", "%zz", "%25"});
      } else {
        password += kClasses[cls][pick(0, kClasses[cls].size() - 1)];
      }
    }
    if (password.find_first_not_of(kClasses[0] + kClasses[1]) == std::string::npos) {
      password.insert(pick(1, password.size() - 1), one_of({" ", "@", "/", "#", ":", "\\", "\""}));
    }
    for (char* end : {&password.front(), &password.back()}) {
      if (std::string_view(" \t\r\n").find(*end) != std::string_view::npos) *end = '_';
    }
    return password;
  }

  std::size_t pick(std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
  }
  std::string one_of(const std::vector<std::string>& options) {
    return options[pick(0, options.size() - 1)];
  }

  std::mt19937_64 rng_;
};

// Each address through a fresh start of the application (the clients read the proxies when they
// are built) and the three commands: neither an answer nor a log record shows a run of the
// password.
TEST(GeneratedProxyPasswords, NoneShowsInTheAnswersOrTheLog) {
  constexpr std::uint64_t kSeed = 71;
  constexpr int kAddresses = 300;
  ProxyMaker maker(kSeed);
  const std::string origin = "https://127.0.0.1:" + std::to_string(test::closed_port());
  int leaked = 0;
  for (int i = 0; i < kAddresses; ++i) {
    const ProxyMaker::Proxy proxy = maker.next(test::closed_port());
    SCOPED_TRACE(fmt::format("{}={}", proxy.variable, proxy.address));
    TempApp app;
    app.write_override(loopback_settings(origin));
    app.env->set(proxy.variable, proxy.address);
    qo::testing::LogCapture captured;
    app.start();
    // Every address the commands reach is a loopback one.
    ASSERT_EQ(config_snapshot(*app.state).source, config::ConfigSource::BundledWithOverride);
    std::string shown;
    for (const auto& [command, args] : std::vector<std::pair<std::string, json::Value>>{
             {"probe_mirrors", json::Value::object()},
             {"test_connectivity", probe_request(origin + "/v1")},
             {"fetch_docs_index", {{"lang", "en"}}}}) {
      shown += json::dump(app.call(command, args).reply.value) + "\n";
    }
    for (const std::string& line : captured.lines()) shown += line + "\n";
    const std::vector<std::string> runs = runs_shown(proxy.password, shown);
    EXPECT_THAT(runs, ::testing::IsEmpty()) << shown;
    if (!runs.empty() && ++leaked > 5) break;
  }
}

}  // namespace
}  // namespace qo::app
