// Secrets placed in every source the program learns from (the registry store's user and machine
// variables, the PowerShell profiles, npm's settings, the settings override's addresses, a proxy
// variable, config.toml in UTF-8 or in UTF-16 with or without its byte-order mark), then every
// command that shows text, run by the headless driver: the first requests of a fresh driver
// before anything else, and a credential added to config.toml between two requests. No run of 6
// characters of a secret the test placed shows anywhere: in the answers and events (as written,
// with their strings read, and percent-decoded), the log file or the saved report. The oracle is
// what the test wrote, never what the program says it learned. The secrets hold what stops a
// pattern (a quote, a blank, "&", ",", a no-break space, a next-line character), and a program on
// the new session's PATH prints every one of them. A fixed seed; the values the page needs whole
// (the settings' addresses, the template's key) are checked to stay whole.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/url/pct_string_view.hpp>

#include "app/command_table.h"
#include "app/driver_home.h"
#include "core/json_record.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "support/basic_login.h"
#include "support/text_runs.h"
#include "support/times_kept.h"

namespace qo::app {
namespace {

using qo::testing::read_file;
using testing::DriverHome;
using testing::DriverRun;

constexpr uint32_t kSeed = 20251217;
constexpr int kHomes = 4;
constexpr std::size_t kShownRun = 6;
// For a secret of digits alone: the texts hold times with nine digits in a row (nanoseconds),
// which a run of six digits would match by chance.
constexpr std::size_t kShownDigitsRun = 10;

// Random secrets: letters and digits with, inside, one or two of what stops a pattern's value.
class SecretMaker {
 public:
  explicit SecretMaker(uint32_t seed) : rng_(seed) {}

  std::string plain(std::size_t min = 12, std::size_t max = 24) {
    static constexpr std::string_view kAlnum =
        "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string s;
    const std::size_t n = pick(min, max);
    // Each class at least once: never a plain word or a number.
    s += kAlnum[pick(0, 23)];
    s += kAlnum[pick(24, 48)];
    s += kAlnum[pick(49, kAlnum.size() - 1)];
    while (s.size() < n) s += kAlnum[pick(0, kAlnum.size() - 1)];
    return s;
  }

  // A secret with `stops` (each of what ends a pattern's value) inside it.
  std::string stopped(std::initializer_list<std::string_view> stops) {
    std::string s = plain();
    std::vector<std::string_view> chosen(stops);
    const std::string_view stop = chosen[pick(0, chosen.size() - 1)];
    s.insert(pick(4, s.size() - 4), stop);
    return s;
  }
  std::string any_stop() {
    return stopped({"'", " ", "&", ",", "\xC2\xA0", "\xC2\x85", "\"", "'"});
  }
  // One that a URL's login and a shell's quoted string hold as they are.
  std::string url_safe() { return stopped({"'", "&", ",", "!", "~"}); }

  std::size_t pick(std::size_t min, std::size_t max) {
    return std::uniform_int_distribution<std::size_t>(min, max)(rng_);
  }

 private:
  std::mt19937 rng_;
};

// A TOML basic string of the text.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// How the home's config.toml is written: as the program writes it, or as a shell's redirection
// writes text (UTF-16 little-endian with its byte-order mark, big-endian, or without a mark).
enum class Encoding { Utf8, Utf16LeMarked, Utf16BeMarked, Utf16Le };

std::string encoded(std::string_view utf8, Encoding encoding) {
  if (encoding == Encoding::Utf8) return std::string(utf8);
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
  }
  const bool big = encoding == Encoding::Utf16BeMarked;
  std::string out = encoding == Encoding::Utf16Le ? "" : big ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
  }
  return out;
}

// What the test placed in a home: every secret it wrote where the program must learn it; the
// settings' addresses and the template's key, values the page gets whole; one secret stored in
// the registry.
struct Placed {
  std::vector<std::string> secrets;
  std::vector<std::string> settings_addresses;
  std::string template_key;
  std::string stored;
};

// Values people put under credentials' names that are no secret: a path of the machine, dummy
// keys local servers take, words, short numbers, a local host. Stored in the registry and a
// PowerShell profile's neighbour, the file the path names written; config.toml's part answered,
// to be appended.
std::string place_common_values(const DriverHome& home, platform::JsonRegistryStore& registry) {
  const std::string credentials =
      home.root.write(".config/gcloud/application_default_credentials.json", "{}").string();
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"GOOGLE_APPLICATION_CREDENTIALS", credentials},
           {"OLLAMA_API_KEY", "ollama"},
           {"LOCAL_API_KEY", "not-needed"},
           {"MYSQL_PASSWORD", "password"},
           {"ADMIN_PASSWORD", "changeme"},
           {"CACHE_TOKEN", "12345678"},
           {"PIN_SECRET", "00000000"},
           {"LOCAL_SECRET", "localhost"}}) {
    EXPECT_TRUE(registry
                    .write_value(platform::RegistryRoot::CurrentUser, "Environment", name,
                                 platform::RegistryValue::string(value))
                    .ok());
  }
  return "[common]\n"
         "password = \"secret\"\n"
         "db_password = 123456\n"
         "OPENAI_API_KEY = \"ollama\"\n"
         "api_key = \"dummy\"\n"
         "passwd = \"password\"\n"
         "token = \"localhost\"\n"
         "pin_token = \"12345678\"\n"
         "auth = \"00000000\"\n"
         "application_credentials = \"" +
         credentials + "\"\n";
}

class Home {
 public:
  Home(uint32_t seed, Encoding encoding) : maker(seed), encoding_(encoding) {}

  // Fills the home; every program the checks and the verification run prints all it was given.
  Placed fill() {
    Placed placed;
    // What the program must learn, as the test writes it.
    const auto secret = [&](std::string value) {
      placed.secrets.push_back(value);
      return value;
    };
    // The registry store: many plain values, so that reading it takes a while, then user and
    // machine variables named like keys, and an address with a password.
    std::string filler = R"({"HKCU": {"Environment": {"QO_FILL": {"type": "REG_SZ", "data": "0"})";
    for (int i = 0; filler.size() < 1024 * 1024; ++i) {
      filler += ", \"QO_FILL_" + std::to_string(i) + R"(": {"type": "REG_SZ", "data": "value )" +
                std::to_string(i) + "\"}";
    }
    home.root.write("registry.json", filler + "}}}");
    platform::JsonRegistryStore registry(home.path("registry.json"));
    const auto store = [&](platform::RegistryRoot root, std::string_view key,
                           const std::string& name, const std::string& value) {
      ASSERT_TRUE(
          registry.write_value(root, key, name, platform::RegistryValue::string(value)).ok());
    };
    placed.stored = secret(maker.any_stop());
    store(platform::RegistryRoot::CurrentUser, "Environment", "OPENAI_API_KEY", placed.stored);
    store(platform::RegistryRoot::CurrentUser, "Environment", "DB_PASSWORDS",
          secret(maker.any_stop()));
    store(platform::RegistryRoot::CurrentUser, "Environment", "NPM_REGISTRY",
          "https://ci:" + secret(maker.url_safe()) + "@npm.example.test/");
    store(platform::RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "SERVICE_TOKEN",
          secret(maker.any_stop()));
    home.set_new_terminal_path();
    const std::vector<std::string> shaped = place_shaped_values(placed, registry);
    // A PowerShell profile and npm's settings.
    home.root.write("Documents/PowerShell/Microsoft.PowerShell_profile.ps1",
                    "$env:ANTHROPIC_AUTH_TOKEN = \"" + secret(maker.url_safe()) + "\"\r\n");
    home.root.write(".npmrc", "//registry.example.test/:_authToken=" + secret(maker.any_stop()) +
                                  "\nregistry=https://me:" + secret(maker.url_safe()) +
                                  "@registry.example.test/\n");
    // The settings' addresses, every one on a closed loopback port.
    const std::string closed = "127.0.0.1:1";
    const std::string gateway = "https://gw:" + secret(maker.url_safe()) + "@" + closed + "/v1";
    const std::string mirror = "https://m:" + secret(maker.url_safe()) + "@" + closed + "/npm/";
    const std::string docs = "https://d:" + secret(maker.url_safe()) + "@" + closed + "/docs";
    placed.settings_addresses = {gateway, mirror, docs};
    home.write_loopback_settings(
        {{"gateway",
          {{"baseUrl", gateway}, {"protocol", "responses"}, {"presetProviderName", "Q"}}},
         {"mirrors",
          {{"npmRegistries", {{{"id", "official"}, {"url", mirror}}}},
           {"nodeDist", json::Value::array()},
           {"probeTimeoutMs", 500}}},
         {"docs", {{"baseUrl", docs}, {"indexPath", "index.json"}, {"cacheTtlSeconds", 0}}}});
    // A proxy of the driver's own environment: every request fails before it is sent.
    home.extra_env.push_back("HTTPS_PROXY=http://p:" + secret(maker.url_safe()) + "@" + closed);
    home.extra_env.push_back("BUILD_SECRET=" + secret(maker.any_stop()));
    // config.toml: credentials under plural and compound names, a commented-out key, a login,
    // counts of tokens that stay as they are.
    toml_ =
        "model = \"gpt\"\n"
        "tokens = [" +
        toml_string(secret(maker.any_stop())) + ", " + toml_string(secret(maker.any_stop())) +
        "]\n"
        "passwords = [" +
        toml_string(secret(maker.any_stop())) +
        "]\n"
        "# old key " +
        maker.any_stop() +
        "\n"
        "# api_key = " +
        toml_string(secret(maker.any_stop())) +
        "\n"
        "input_tokens = \"4096\"\n"
        "[model_providers.q]\n"
        "base_url = \"https://u:" +
        secret(maker.url_safe()) +
        "@gw.example.test/v1\"\n"
        "my_secrets = { prod = " +
        toml_string(secret(maker.any_stop())) +
        " }\n"
        "api_tokens = [" +
        toml_string(secret(maker.any_stop())) +
        "]\n"
        "max_tokens = \"300000\"\n";
    toml_ += named_credentials(placed, registry);
    toml_ += place_common_values(home, registry);
    write_config();
    // The tools of a new session print every file and variable they see, config.toml as the text
    // it holds, and fail: on their last lines, which the checks and the verification show.
    std::string files =
        "'" + home.path(".npmrc").string() + "' '" +
        home.path("Documents/PowerShell/Microsoft.PowerShell_profile.ps1").string() + "'";
    for (const std::string& file : shaped) files += " '" + home.path(file).string() + "'";
    const std::string config = "'" + home.path(".codex/config.toml").string() + "'";
    const std::string print_config = encoding_ == Encoding::Utf8 ? "cat " + config
                                     : encoding_ == Encoding::Utf16Le
                                         ? "iconv -f UTF-16LE -t UTF-8 " + config
                                         : "iconv -f UTF-16 -t UTF-8 " + config;
    const std::string print_all = "echo \"files: $( (cat " + files + "; " + print_config +
                                  ") | tr '\\n' ' ')\"\n"
                                  "echo \"env: $(env | tr '\\n' ' ')\"\n"
                                  "echo \"using OPENAI_API_KEY=$OPENAI_API_KEY\"\nexit 1";
    for (const char* program : {"fresh/codex", "fresh/claude", "bin/node", "bin/npm"}) {
      home.root.script(program, print_all);
    }
    placed.template_key = "sk-" + maker.plain(24, 30);
    return placed;
  }

  // Values under credentials' names in the shapes keys are given (lower-case letters, digits
  // only, a capitalised word, a path-like base64 token), values a new session expands into a
  // secret (one variable's, and two parts too short to show alone), and profiles that set keys in
  // the forms a session runs, one of them in the machine's ANSI code page without a byte-order
  // mark. The names are none after which the patterns mask a value ("NAME=value"): only what was
  // learned masks them. Answers the profiles, for the tools to print.
  std::vector<std::string> place_shaped_values(Placed& placed,
                                               platform::JsonRegistryStore& registry) {
    const auto drawn = [&](std::string_view alphabet, std::size_t n) {
      std::string s;
      while (s.size() < n) s += alphabet[maker.pick(0, alphabet.size() - 1)];
      return s;
    };
    const auto secret = [&](std::string value) {
      placed.secrets.push_back(value);
      return value;
    };
    constexpr std::string_view kLower = "abcdefghijkmnopqrstuvwxyz";
    constexpr std::string_view kBase64 =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto store = [&](platform::RegistryRoot root, std::string_view key,
                           const std::string& name, const platform::RegistryValue& value) {
      ASSERT_TRUE(registry.write_value(root, key, name, value).ok());
    };
    const auto user = [&](const std::string& name, const std::string& data) {
      store(platform::RegistryRoot::CurrentUser, "Environment", name,
            platform::RegistryValue::string(data));
    };
    user("LOWER_SECRET", secret(drawn(kLower, 28)));
    user("PIN_PASSWORD", secret(drawn("123456789", 1) + drawn("0123456789", 13)));
    user("WORD_SECRET", secret(drawn("ABCDEFGHJKLMNPQRSTUVWXYZ", 1) + drawn(kLower, 11)));
    user("PATH_LIKE_SECRET", secret("/" + drawn(kBase64, 4) + "/" + drawn(kBase64, 17)));
    // The tools print every variable of their session: the value named and the two parts
    // (5 characters each) as well as the expansions.
    const std::string expanded = secret(maker.plain());
    store(platform::RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "QO_CORP_VALUE",
          platform::RegistryValue::string(expanded));
    store(platform::RegistryRoot::CurrentUser, "Environment", "CORP_GATEWAY_KEY",
          platform::RegistryValue::expand_string("%QO_CORP_VALUE%"));
    const std::string first = maker.plain(5, 5);
    const std::string second = maker.plain(5, 5);
    secret(first + second);
    user("QO_PART_A", first);
    user("QO_PART_B", second);
    store(platform::RegistryRoot::CurrentUser, "Environment", "CORP_JOINED_SECRET",
          platform::RegistryValue::expand_string("%QO_PART_A%%QO_PART_B%"));
    // A machine whose ANSI code page is 936, and a profile in it with a comment in Chinese.
    store(platform::RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
          "ACP", platform::RegistryValue::string("936"));
    const std::string forms = "profile.ps1";
    home.root.write("Documents/PowerShell/" + forms,
                    "${env:BRACED_SECRET} = \"" + secret(maker.url_safe()) +
                        "\"\r\nSet-Item Env:ITEM_PASSWORD '" + secret(maker.plain()) +
                        "'\r\nSet-Item -Path Env:NAMED_SECRET -Value \"" + secret(maker.plain()) +
                        "\" -Force\r\nsetx SETX_PASSWORD \"" + secret(maker.plain()) + "\"\r\n");
    home.root.write("Documents/WindowsPowerShell/" + forms,
                    "# \xC9\xE8\xD6\xC3\r\n$env:ANSI_SECRET = '" + secret(maker.plain()) + "'\r\n");
    return {"Documents/PowerShell/" + forms, "Documents/WindowsPowerShell/" + forms};
  }

  // Credentials under names of every kind the program reads a value under: variables of the
  // registry store, and in config.toml an MCP server's arguments and environment, a provider's
  // address, headers and query parameters, and keys named by each word of a credential; a number
  // under one of them. Stored in the registry; config.toml's part answered, to be appended.
  std::string named_credentials(Placed& placed, platform::JsonRegistryStore& registry) {
    const auto secret = [&](std::string value) {
      placed.secrets.push_back(value);
      return value;
    };
    for (const char* name :
         {"OPENAI_API_KEY_2", "GPG_PASSPHRASE", "DB_PASS", "GH_PAT", "SECRET_KEY_BASE"}) {
      EXPECT_TRUE(registry
                      .write_value(platform::RegistryRoot::CurrentUser, "Environment", name,
                                   platform::RegistryValue::string(secret(maker.any_stop())))
                      .ok());
    }
    std::string number = std::to_string(maker.pick(1, 9));
    while (number.size() < 14) number += std::to_string(maker.pick(0, 9));
    std::string toml =
        "[mcp_servers.named]\n"
        "command = \"npx\"\n"
        "args = [\"serve\", \"--api-key\", " +
        toml_string(secret(maker.any_stop())) + ", " +
        toml_string("--token=" + secret(maker.any_stop())) +
        "]\n"
        "env = { GEMINI_KEY = " +
        toml_string(secret(maker.any_stop())) +
        ", GH_PAT = " + toml_string(secret(maker.any_stop())) +
        " }\n"
        "[model_providers.named]\n"
        "base_url = \"https://gw.example.test/v1?key=" +
        secret(maker.plain()) + "&sig=" + secret(maker.plain()) +
        "\"\n"
        "http_headers = { \"X-Auth-Key\" = " +
        toml_string(secret(maker.any_stop())) +
        ", \"Ocp-Apim-Subscription-Key\" = " + toml_string(secret(maker.any_stop())) +
        " }\n"
        "query_params = { key = " +
        toml_string(secret(maker.any_stop())) +
        " }\n"
        "[named]\n"
        "db_password = " +
        secret(number) + "\n";
    for (const char* name :
         {"passphrase", "pass", "pwd", "signing_key", "cookie", "auth", "bearer"}) {
      toml += std::string(name) + " = " + toml_string(secret(maker.any_stop())) + "\n";
    }
    return toml;
  }

  // Adds a credential to config.toml, written anew in its encoding.
  void add_to_config(Placed& placed) {
    placed.secrets.push_back(maker.any_stop());
    toml_ = "experimental_bearer_token = " + toml_string(placed.secrets.back()) + "\n" + toml_;
    write_config();
  }

  // One placed secret, for the texts the page sends back.
  std::string some_placed(const Placed& placed) {
    return placed.secrets[maker.pick(0, placed.secrets.size() - 1)];
  }

  SecretMaker maker;
  DriverHome home;

 private:
  void write_config() { home.root.write(".codex/config.toml", encoded(toml_, encoding_)); }

  Encoding encoding_;
  std::string toml_;
};

std::string percent_decoded(std::string_view text) {
  const auto encoded = boost::urls::make_pct_string_view(text);
  return encoded.has_value() ? encoded->decode() : std::string(text);
}

// Every string of a JSON value, keys among them, as read.
void strings_of(const json::Value& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      out.push_back(it.key());
      strings_of(*it, out);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) strings_of(element, out);
  }
}

// A text the program showed, and where.
struct Shown {
  std::string where;
  std::string text;
};

// The values the page needs whole, left out of the search: the settings' addresses a mirror
// probe answers as configured, and the variables' values a clean-up plan carries to be compared
// when it comes back.
void drop_values(json::Value& line) {
  if (!line.contains("value") || !line["value"].is_object()) return;
  json::Value& value = line["value"];
  if (value.contains("probes")) {
    for (const char* entry : {"npmRegistry", "nodeDist"}) {
      if (value.contains(entry)) value[entry].erase("url");
    }
    for (auto& probe : value["probes"]) probe.erase("url");
  }
  if (value.contains("items")) {
    for (auto& item : value["items"]) item.erase("value");
  }
}

void add_run(std::vector<Shown>& shown, const std::string& what, const DriverRun& run) {
  for (json::Value line : run.lines) {
    drop_values(line);
    const std::string where = what + ": " + json::dump(line).substr(0, 200);
    shown.push_back({where, json::dump(line)});
    std::vector<std::string> strings;
    strings_of(line, strings);
    for (const std::string& text : strings) {
      shown.push_back({where, text});
      shown.push_back({where, percent_decoded(text)});
    }
  }
  shown.push_back({what + " (standard error)", run.stderr_text});
}

// The runs of a secret each shown text holds.
std::vector<std::string> faults(const std::vector<std::string>& secrets,
                                const std::vector<Shown>& shown) {
  std::vector<std::string> found;
  for (const std::string& secret : secrets) {
    const bool digits = std::ranges::all_of(secret, [](char c) { return c >= '0' && c <= '9'; });
    for (const std::string& run :
         qo::testing::runs_of(secret, digits ? kShownDigitsRun : kShownRun)) {
      for (const Shown& text : shown) {
        if (text.text.find(run) == std::string::npos) continue;
        found.push_back("\"" + run + "\" of \"" + secret + "\" in " + text.where);
        break;
      }
    }
  }
  return found;
}

std::string command(const std::string& name, const json::Value& args, int id) {
  return json::dump({{"id", id}, {"cmd", name}, {"args", args}});
}

TEST(ShownSecrets, NoRunOfAPlacedSecretShowsInAnyTextOfAnyCommand) {
  constexpr Encoding kEncodings[] = {Encoding::Utf8, Encoding::Utf16LeMarked,
                                     Encoding::Utf16BeMarked, Encoding::Utf16Le};
  for (int n = 0; n < kHomes; ++n) {
    SCOPED_TRACE("home " + std::to_string(n));
    Home home(kSeed + n, kEncodings[n % std::size(kEncodings)]);
    Placed placed = home.fill();
    const json::Value gateway = {
        {"baseUrl", "https://127.0.0.1:1/v1?q=" + home.some_placed(placed)},
        {"apiKey", placed.template_key},
        {"model", "m"},
        {"protocol", "responses"}};

    // The first requests of a fresh driver, while the start still reads the registry store: each
    // quotes a secret stored there in its refusal.
    const std::string& stored = placed.stored;
    const DriverRun fresh = home.home.run({
        command(stored, json::Value::object(), 1),
        command("set_telemetry_enabled", {{"enabled", stored}}, 2),
        command("run_env_check", {{"id", stored}}, 3),
        command("track_event", {{"event", stored}}, 4),
    });
    ASSERT_EQ(fresh.exit_code, 0) << fresh.stderr_text;
    for (int id = 1; id <= 4; ++id) EXPECT_EQ(fresh.answer(id)["ok"], false) << id;

    // In turn, as the page's first steps go: the checks and the verification run programs that
    // print config.toml before any screen has shown it; a credential is added to the file between
    // the checks and the verification.
    const DriverRun first = home.home.run_in_turn(
        {
            command("run_env_checks", json::Value::object(), 1),
            command("verify_setup", {{"request", {{"tool", "codex"}, {"gateway", gateway}}}}, 2),
            command("codex_config_status", json::Value::object(), 3),
            command("preview_effective_url",
                    {{"url", "https://gw.example.test/v1?key=" + home.some_placed(placed)},
                     {"tool", "codex"}},
                    4),
            command("test_connectivity", {{"request", gateway}}, 5),
            command("probe_mirrors", json::Value::object(), 6),
            command("fetch_docs_index", {{"lang", "en"}}, 7),
            command(home.some_placed(placed), json::Value::object(), 8),
            command("preview_cc_switch_import",
                    {{"request",
                      {{"tool", "codex"},
                       {"providerName", "Q " + home.some_placed(placed)},
                       {"baseUrl", "https://gw.example.test/v1?k=" + placed.template_key},
                       {"apiKey", placed.template_key},
                       {"model", home.some_placed(placed)}}}},
                    9),
            command("plan_env_cleanup", {{"names", {"OPENAI_API_KEY", "SERVICE_TOKEN"}}}, 10),
            command("get_app_config", json::Value::object(), 11),
            command(
                "get_codex_config_template",
                {{"request", {{"providerName", "Q"}, {"baseUrl", "https://gw.example.test/v1"}}}},
                12),
        },
        [&](const json::Value& id) {
          if (id == 1) home.add_to_config(placed);
        });
    ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
    const json::Value snapshot = first.answer(1)["value"];
    ASSERT_TRUE(snapshot.is_object()) << json::dump(first.answer(1));
    const json::Value verified = first.answer(2)["value"];
    ASSERT_TRUE(verified.is_object()) << json::dump(first.answer(2));

    // Values, never masked: the settings' addresses and the template's key.
    const std::string config = json::dump(first.answer(11));
    for (const std::string& address : placed.settings_addresses) {
      EXPECT_THAT(config, ::testing::HasSubstr(json::dump(address))) << address;
    }
    // config.toml is there whatever its encoding, and what the report says agrees.
    EXPECT_EQ(first.answer(3)["value"]["exists"], true) << json::dump(first.answer(3));
    const json::Value symptoms = {
        {{"kind", "app_blocked_by_os"}, {"app", home.some_placed(placed)}},
        {{"kind", "network_error"}, {"target", home.some_placed(placed)}},
        {{"kind", "command_failed"}, {"tool", "codex"}, {"outputTail", home.some_placed(placed)}},
    };
    const DriverRun second = home.home.run({
        command("diagnose", {{"request", {{"symptoms", symptoms}, {"snapshot", snapshot}}}}, 1),
    });
    const json::Value diagnoses = second.answer(1)["value"];
    ASSERT_TRUE(diagnoses.is_array()) << json::dump(second.answer(1));
    const DriverRun third = home.home.run(
        {command("build_diagnostic_report",
                 {{"snapshot", snapshot}, {"diagnoses", diagnoses}, {"verify", {verified}}}, 1)});
    const json::Value report = third.answer(1)["value"];
    ASSERT_TRUE(report.is_object()) << json::dump(third.answer(1));
    EXPECT_THAT(report["markdown"].get<std::string>(),
                ::testing::HasSubstr("  - config.toml: present"));
    const DriverRun saved = home.home.run({command(
        "save_diagnostic_report",
        {{"path", home.home.path("report.md").string()}, {"markdown", report["markdown"]}}, 1)});
    ASSERT_EQ(saved.answer(1)["ok"], true) << json::dump(saved.answer(1));

    // The template's key and the settings' addresses are left out of the search as the values
    // they are; every other text is searched, and the key typed into the link's preview too.
    DriverRun searched = first;
    std::erase_if(searched.lines, [](const json::Value& line) {
      return line.contains("id") && (line["id"] == 11 || line["id"] == 12);
    });
    std::vector<Shown> shown;
    add_run(shown, "fresh", fresh);
    add_run(shown, "commands", searched);
    add_run(shown, "diagnose", second);
    add_run(shown, "report", third);
    add_run(shown, "save", saved);
    shown.push_back({"log file", read_file(home.home.log_file())});
    shown.push_back({"saved report", read_file(home.home.path("report.md"))});
    EXPECT_THAT(faults(placed.secrets, shown), ::testing::IsEmpty());
    std::vector<Shown> preview;
    add_run(preview, "preview", DriverRun{.lines = {first.answer(9)}});
    EXPECT_THAT(faults({placed.template_key}, preview), ::testing::IsEmpty());
  }
}

// A home whose config.toml is swapped, between two requests of one driver, for one of the same
// size with its modification time put back (as `cp -p` or a sync tool leaves it), each placed
// credential it held replaced by a new one as long: the tools that print the file, the checks and
// the verification that show what they printed, and the status show none of the new ones.
TEST(ShownSecrets, NoRunOfACredentialSwappedIntoConfigTomlAtTheSameSizeShows) {
  Home home(kSeed + 100, Encoding::Utf8);
  const Placed placed = home.fill();
  const std::filesystem::path config = home.home.path(".codex/config.toml");
  std::vector<std::string> swapped;
  const auto swap = [&] {
    std::string text = read_file(config);
    for (const std::string& secret : placed.secrets) {
      const std::size_t at = text.find(secret);
      if (at == std::string::npos) continue;
      swapped.push_back(home.maker.plain(secret.size(), secret.size()));
      text.replace(at, secret.size(), swapped.back());
    }
    qo::testing::swap_keeping_times(config, text, qo::testing::SameSizeSwap::WrittenInPlace);
  };
  const DriverRun run = home.home.run_in_turn(
      {
          command("codex_config_status", json::Value::object(), 1),
          command("run_env_checks", json::Value::object(), 2),
          command("run_env_check", {{"id", "codex"}}, 3),
          command("verify_setup", {{"request", {{"tool", "codex"}}}}, 4),
          command("codex_config_status", json::Value::object(), 5),
      },
      [&](const json::Value& id) {
        if (id == 1) swap();
      });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_FALSE(swapped.empty()) << "no placed credential stood in config.toml as written";
  for (int id = 2; id <= 5; ++id)
    EXPECT_EQ(run.answer(id)["ok"], true) << json::dump(run.answer(id));
  std::vector<Shown> shown;
  add_run(shown, "after the swap", run);
  shown.push_back({"log file", read_file(home.home.log_file())});
  EXPECT_THAT(faults(swapped, shown), ::testing::IsEmpty());
}

// The texts every command shows, in one list: each answer and event line as written and its
// strings as read, the log file, the saved report.
std::vector<std::string> shown_texts(const DriverHome& home, const std::vector<DriverRun>& runs) {
  std::vector<Shown> shown;
  for (const DriverRun& run : runs) add_run(shown, "run", run);
  std::vector<std::string> texts;
  for (Shown& text : shown) texts.push_back(std::move(text.text));
  texts.push_back(read_file(home.log_file()));
  texts.push_back(read_file(home.path("report.md")));
  return texts;
}

// Values under credentials' names that are no secret (a path on the machine, a dummy key, a word,
// a short number, a local host) are masked where they stand but never learned: what the program
// shows of everything else (the tools' paths and what they print, the home, hosts, model ids, its
// own sentences) reads the same with them placed as without.
TEST(ShownSecrets, OrdinaryOutputReadsTheSameWithTheCommonValuesPlaced) {
  DriverHome home;
  home.set_new_terminal_path();
  const std::string codex = home.path("fresh/codex").string();
  const std::string config = home.path(".codex/config.toml").string();
  const std::vector<std::string> ordinary = {
      codex,
      config,
      home.path(".config/gcloud/bin").string(),
      "model gpt-5-codex-123456",
      "host localhost:11434",
      "counts 12345678 and 00000000 and 123456",
      "words password changeme secret ollama not-needed dummy",
      "API keys and other secrets are never included",
  };
  // The tools print where they are and their own words, and fail: on their last lines, which the
  // checks and the verification show.
  std::string print =
      "echo \"at $0 with " + config + " and " + home.path(".config/gcloud/bin").string() + "\"\n";
  for (std::size_t i = 3; i + 1 < ordinary.size(); ++i) print += "echo \"" + ordinary[i] + "\"\n";
  for (const char* program : {"fresh/codex", "fresh/claude", "bin/node", "bin/npm"}) {
    home.root.script(program, print + "exit 1");
  }
  home.root.write(".codex/config.toml", "model = \"gpt-5-codex-123456\"\n");
  const auto run_all = [&] {
    const DriverRun first = home.run_in_turn({
        command("run_env_checks", json::Value::object(), 1),
        command("verify_setup", {{"request", {{"tool", "codex"}}}}, 2),
        command("codex_config_status", json::Value::object(), 3),
    });
    const DriverRun report = home.run({command(
        "build_diagnostic_report",
        {{"snapshot", first.answer(1)["value"]}, {"diagnoses", json::Value::array()}}, 1)});
    const DriverRun saved = home.run({command("save_diagnostic_report",
                                              {{"path", home.path("report.md").string()},
                                               {"markdown", report.answer(1)["value"]["markdown"]}},
                                              1)});
    EXPECT_EQ(saved.answer(1)["ok"], true) << json::dump(saved.answer(1));
    return shown_texts(home, {first, report, saved});
  };
  const auto holding = [&](const std::vector<std::string>& texts) {
    std::vector<std::string> held;
    for (const std::string& text : ordinary) {
      if (std::ranges::any_of(texts, [&](const std::string& shown) {
            return shown.find(text) != std::string::npos;
          })) {
        held.push_back(text);
      }
    }
    return held;
  };
  const std::vector<std::string> without = holding(run_all());
  EXPECT_EQ(without, ordinary) << "the commands show less than the test looks for";

  platform::JsonRegistryStore registry(home.path("registry.json"));
  const std::string common = place_common_values(home, registry);
  home.root.write(".codex/config.toml", "model = \"gpt-5-codex-123456\"\n" + common);
  std::filesystem::remove(home.log_file());
  EXPECT_EQ(holding(run_all()), without);
}

// A command's arguments, filled in with a secret as its refusals ask: a missing member is given
// the secret; a member that must be a record, a list, a choice or a switch is given one (a list
// holding the secret, the first choice named); a member the refusal does not name is the one given
// last, or of the record given last.
class ArgumentsAsAsked {
 public:
  explicit ArgumentsAsAsked(std::string secret) : secret_(std::move(secret)) {}

  const json::Value& args() const { return args_; }

  // Gives what `refusal` asks for; false when it asks for nothing of that kind or for what was
  // given already.
  bool give(const std::string& refusal) {
    if (refusal == last_refusal_ && !owner_.empty()) {
      owner_.pop_back();  // the member belongs to a record around the one given last
    } else if (refusal == last_refusal_) {
      return false;
    }
    last_refusal_ = refusal;
    if (const std::string key = between(refusal, "missing required key ", ""); !key.empty()) {
      owner_.clear();
      return set({key}, secret_);
    }
    if (const std::string field = between(refusal, "missing field `", "`"); !field.empty()) {
      // The record that lacks it: the innermost given, or the first around it where a member
      // can stand (not a list) that lacks it.
      while (true) {
        std::vector<std::string> path = owner_;
        path.push_back(field);
        if (set(path, secret_)) return true;
        if (owner_.empty()) return false;
        owner_.pop_back();
      }
    }
    if (refusal.find("expected struct") != std::string::npos ||
        refusal.find("expected a map") != std::string::npos ||
        refusal.find("tagged enum") != std::string::npos) {
      owner_ = last_;
      return set(last_, json::Value::object());
    }
    if (refusal.find("expected a sequence") != std::string::npos) {
      std::vector<std::string> item = last_;
      if (!set(last_, json::Value::array({secret_}))) return false;
      item.push_back("0");
      last_ = item;
      return true;
    }
    if (refusal.find("expected a boolean") != std::string::npos) return set(last_, true);
    if (std::regex_search(refusal, std::regex("expected [ui][0-9]+"))) return set(last_, 1);
    if (const std::string choice = between(refusal, "expected one of `", "`"); !choice.empty()) {
      return set(last_, choice);
    }
    if (const std::string choice = between(refusal, "expected `", "`"); !choice.empty()) {
      return set(last_, choice);
    }
    return false;
  }

 private:
  // The text after `head` up to `end` (to the end of the text when `end` is empty).
  static std::string between(const std::string& text, std::string_view head, std::string_view end) {
    const std::size_t at = text.find(head);
    if (at == std::string::npos) return {};
    const std::size_t from = at + head.size();
    const std::size_t to = end.empty() ? text.find('"', from) : text.find(end, from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }

  bool set(const std::vector<std::string>& path, json::Value value) {
    if (path.empty()) return false;
    json::Value* at = &args_;
    for (const std::string& step : path) {
      if (at->is_array()) {
        if (step != "0" || at->empty()) return false;  // a list holds its one item, no member
        at = &(*at)[0];
      } else if (at->is_object()) {
        at = &(*at)[step];
      } else {
        return false;
      }
    }
    if (*at == value) return false;
    *at = std::move(value);
    last_ = path;
    return true;
  }

  std::string secret_;
  json::Value args_ = json::Value::object();
  std::vector<std::string> last_;   // the member given last
  std::vector<std::string> owner_;  // the record whose members the refusals name
  std::string last_refusal_;
};

// Every command of the table, its arguments made of a secret the program learned at start from
// its own environment, round after round as its refusals ask, until none asks for more. Whatever
// a command does with the secret (refuses it as the wrong kind, quotes it, looks for it, sends
// it), no answer, event or log line holds a run of it; nor does the refusal of a command the
// secret names. Nothing outside the home is opened: the desktop's opener is a script that writes
// down what it was given.
TEST(ShownSecrets, EveryCommandKeepsALearnedSecretOutOfWhatItShowsWhicheverMemberCarriesIt) {
  DriverHome home;
  home.write_loopback_settings(
      {{"mirrors",
        {{"npmRegistries", {{{"id", "official"}, {"url", "https://127.0.0.1:1/"}}}},
         {"nodeDist", {{{"id", "official"}, {"url", "https://127.0.0.1:1/dist/"}}}},
         {"probeTimeoutMs", 500}}}});
  home.root.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$HOME/opened.txt\"\n");
  std::filesystem::permissions(home.path("bin/xdg-open"), std::filesystem::perms::owner_all);
  const std::string secret = "Kx9mPq2vL8'Zr7tWq4";
  home.extra_env = {"SERVICE_API_KEY=" + secret};

  std::vector<std::string> names;
  for (const Command& entry : command_table()) names.emplace_back(entry.name);
  const auto template_id =
      std::find(names.begin(), names.end(), "get_codex_config_template") - names.begin() + 1;
  std::vector<ArgumentsAsAsked> args(names.size(), ArgumentsAsAsked(secret));
  std::vector<Shown> shown;
  // What each command refused last, if it did.
  std::vector<std::string> last_refusal(names.size());
  constexpr int kRounds = 40;
  bool asked = true;
  for (int round = 0; round < kRounds && asked; ++round) {
    std::vector<std::string> requests;
    for (std::size_t i = 0; i < names.size(); ++i) {
      requests.push_back(command(names[i], args[i].args(), static_cast<int>(i) + 1));
    }
    requests.push_back(command(secret, json::Value::object(), 0));
    DriverRun run = home.run(requests);
    // The template is the file Apply writes: the values it was given stand in it whole.
    std::erase_if(run.lines, [&](const json::Value& line) {
      return line.contains("id") && line["id"] == template_id;
    });
    add_run(shown, "round " + std::to_string(round), run);
    asked = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const json::Value answer = run.answer(static_cast<int>(i) + 1);
      last_refusal[i] =
          answer.is_object() && answer["ok"] == false ? json::dump(answer["error"]) : "";
      if (answer.is_object() && answer["ok"] == false && args[i].give(json::dump(answer["error"])))
        asked = true;
    }
  }
  // Every command got past its argument checks: what it refused last, if anything, its body did.
  EXPECT_FALSE(asked) << "still asking after " << kRounds << " rounds";
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_THAT(last_refusal[i], ::testing::Not(::testing::StartsWith("\"invalid args")))
        << names[i] << " with " << json::dump(args[i].args());
  }
  shown.push_back({"log file", read_file(home.log_file())});
  EXPECT_THAT(faults({secret}, shown), ::testing::IsEmpty());
}

// ----- secrets a tool echoes encoded ----------------------------------------------------------

// A secret as a tool echoes it, written by the test, and the texts of that form that show a run of
// `kShownRun` of the secret's characters (in base64, of its bytes): what no shown text may hold.
struct Echo {
  std::string form;
  std::string text;
  std::vector<std::string> runs;
};

// The code points of a UTF-8 text, each with its bytes.
std::vector<std::pair<char32_t, std::string>> characters_of(std::string_view utf8) {
  std::vector<std::pair<char32_t, std::string>> characters;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    characters.emplace_back(cp, std::string(utf8.substr(i, n)));
    i += n;
  }
  return characters;
}

// A form that writes each character of the secret by itself.
Echo each_character(std::string form, std::string_view secret,
                    const std::function<std::string(char32_t, const std::string&)>& write) {
  std::vector<std::string> written;
  for (const auto& [cp, bytes] : characters_of(secret)) written.push_back(write(cp, bytes));
  Echo echo{std::move(form), "", {}};
  for (const std::string& part : written) echo.text += part;
  for (std::size_t i = 0; i + kShownRun <= written.size(); ++i) {
    std::string run;
    for (std::size_t k = i; k < i + kShownRun; ++k) run += written[k];
    echo.runs.push_back(std::move(run));
  }
  return echo;
}

// The secret in base64 after `before` (which sets where in a group of three bytes it begins) and
// before `after`: a run of its bytes shows as the characters that hold only the run's bits.
Echo in_base64(std::string form, const std::string& before, const std::string& secret,
               const std::string& after, bool url_safe = false) {
  std::string text = qo::test::base64_of(before + secret + after);
  if (url_safe) {
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
  }
  Echo echo{std::move(form), text, {}};
  for (std::size_t at = before.size(); at + kShownRun <= before.size() + secret.size(); ++at) {
    const std::size_t first = (8 * at + 5) / 6;
    const std::size_t end = 8 * (at + kShownRun) / 6;
    echo.runs.push_back(text.substr(first, end - first));
  }
  return echo;
}

// The forms a tool or a server echoes a secret in, beside its plain text.
std::vector<Echo> echoes_of(const std::string& secret) {
  const auto bytes_as = [](std::string_view format) {
    return [format](char32_t, const std::string& bytes) {
      std::string out;
      for (const char b : bytes) out += fmt::format(fmt::runtime(format), static_cast<uint8_t>(b));
      return out;
    };
  };
  const auto code_point_as = [](std::string_view format) {
    return [format](char32_t cp, const std::string&) {
      return fmt::format(fmt::runtime(format), static_cast<uint32_t>(cp));
    };
  };
  return {
      in_base64("base64", "", secret, ""),
      in_base64("base64 of a line, one byte in", "a", secret, "\n"),
      in_base64("base64, two bytes in", "ab", secret, "xyz"),
      in_base64("URL-safe base64", "~~~", secret, "??", true),
      each_character("percent-encoded twice", secret, bytes_as("%25{:02X}")),
      each_character("decimal references", secret, code_point_as("&#{};")),
      each_character("hex references", secret, code_point_as("&#X{:x};")),
      each_character("named references", secret,
                     [](char32_t cp, const std::string& bytes) -> std::string {
                       switch (cp) {
                         case '&': return "&amp;";
                         case '"': return "&QUOT;";
                         case '\'': return "&apos;";
                         case 0xA0: return "&nbsp;";
                         default: return bytes;
                       }
                     }),
      each_character("\\x escapes of bytes", secret, bytes_as("\\x{:02x}")),
      each_character("\\x escapes of a string's characters", secret,
                     [](char32_t cp, const std::string& bytes) {
                       return cp >= 0x20 && cp < 0x7F && cp != '\'' && cp != '"'
                                  ? bytes
                                  : fmt::format("\\x{:02x}", static_cast<uint32_t>(cp));
                     }),
      each_character("\\u escapes", secret, code_point_as("\\u{:04X}")),
  };
}

// Secrets learned from the driver's own environment, a proxy's address and the gateway's (the
// passwords short and long, and the logins a request sends for them); the programs of a new
// session print each in every form above and fail, which the checks and the verification show. No
// run of a secret, in any of its forms, shows anywhere.
TEST(ShownSecrets, NoPlacedSecretShowsInTheFormsAToolEchoesItIn) {
  SecretMaker maker(kSeed + 88);
  DriverHome home;
  const std::string token = maker.any_stop();
  const std::string key = maker.plain(8, 11);
  const std::string gateway_password = maker.url_safe();
  const std::string proxy_password = maker.plain(7, 11);
  home.extra_env = {"SERVICE_TOKEN=" + token, "DEPLOY_KEY=" + key,
                    "HTTPS_PROXY=http://px:" + proxy_password + "@127.0.0.1:1"};
  home.write_loopback_settings({{"gateway",
                                 {{"baseUrl", "https://gw:" + gateway_password + "@127.0.0.1:1/v1"},
                                  {"protocol", "responses"},
                                  {"presetProviderName", "Q"}}}});
  home.set_new_terminal_path();

  std::vector<Echo> echoes;
  for (const std::string& secret : {token, key, gateway_password, proxy_password}) {
    std::ranges::move(echoes_of(secret), std::back_inserter(echoes));
  }
  echoes.push_back(in_base64("the gateway's Basic login", "gw:", gateway_password, ""));
  echoes.push_back(in_base64("the proxy's Basic login", "px:", proxy_password, ""));
  std::string line = "echoes:";
  for (const Echo& echo : echoes) line += " " + echo.text;
  home.root.write("echoes.txt", line + "\n");
  const std::string print = "cat '" + home.path("echoes.txt").string() + "'\nexit 1";
  for (const char* program : {"fresh/codex", "fresh/claude", "bin/node", "bin/npm"}) {
    home.root.script(program, print);
  }

  const DriverRun run = home.run({
      command("run_env_checks", json::Value::object(), 1),
      command("verify_setup", {{"request", {{"tool", "codex"}}}}, 2),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const json::Value verified = run.answer(2)["value"];
  ASSERT_TRUE(verified.is_object()) << json::dump(run.answer(2));
  // The tool's line is shown, masked.
  EXPECT_THAT(verified["cli"]["outputTail"].get<std::string>(), ::testing::HasSubstr("echoes:"));

  std::vector<Shown> shown;
  add_run(shown, "commands", run);
  shown.push_back({"log file", read_file(home.log_file())});
  std::vector<std::string> found;
  for (const Echo& echo : echoes) {
    for (const std::string& run_text : echo.runs) {
      const auto holds = [&](const Shown& text) {
        return text.text.find(run_text) != std::string::npos;
      };
      if (const auto at = std::ranges::find_if(shown, holds); at != shown.end()) {
        found.push_back(echo.form + ": \"" + run_text + "\" in " + at->where);
        break;
      }
    }
  }
  EXPECT_THAT(found, ::testing::IsEmpty());
  EXPECT_THAT(faults({token, key, gateway_password, proxy_password}, shown), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qo::app
