// Every reader of the user's files, of the network and of the page's messages, given a document
// nested 100,000 levels deep within its size limit, through the headless driver on a temporary
// home: each one answers (a clear error, or a value), and the program never ends on it.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "support/https_server.h"

namespace qo::app {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kDepth = 100'000;

std::string repeated(std::string_view part, std::size_t count) {
  std::string out;
  out.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += part;
  return out;
}

// JSON nested by arrays or by objects, closed, so that a reader without a bound builds it whole.
std::string deep_arrays() {
  return repeated("[", kDepth) + repeated("]", kDepth);
}
std::string deep_objects() {
  return repeated("{\"\":", kDepth) + "1" + repeated("}", kDepth);
}

// config.toml nested by arrays, by inline tables, by the parts of a dotted key and by those of a
// table's name.
std::string toml_arrays() {
  return "a = " + repeated("[", kDepth) + repeated("]", kDepth) + "\n";
}
std::string toml_inline_tables() {
  return "a = " + repeated("{b=", kDepth) + "1" + repeated("}", kDepth) + "\n";
}
std::string toml_dotted_key() {
  return repeated("a.", kDepth) + "a = 1\n";
}
std::string toml_table_name() {
  return "[" + repeated("a.", kDepth) + "a]\nb = 1\n";
}

std::string request(const std::string& cmd, const json::Value& args = json::Value::object()) {
  return json::dump({{"id", 1}, {"cmd", cmd}, {"args", args}});
}

const std::string kSettingsFile = ".config/com.quorvalent.onboarding/app-config.json";

struct Row {
  std::string name;
  // A file the row's reader reads, and what it holds.
  std::string file;
  std::string content;
  // Settings beside those that send every other request to a closed port; "$BASE" here and in
  // the request stands for the loopback server.
  std::string settings;
  // What the server answers at `path`.
  std::string path;
  std::string body;
  // The request's line, or the words of one request on the driver's command line.
  std::string line;
  std::vector<std::string> words;
  // A text the answer holds (in its value or in its error).
  std::string answered;
};

std::vector<Row> rows() {
  // The column is where the level past the limit opens.
  const std::string recursion_limit = "recursion limit exceeded at line 1, column ";
  const std::string keys_too_deep = "keys nest deeper than 128 levels (line 1, column ";
  const std::string values_too_deep = "exceeded maximum nested value depth of 256";
  const std::string plan_cleanup = request("plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}});
  const std::string release_node = request("fetch_installer_release", {{"target", "node"}});
  const std::string release_cc_switch =
      request("fetch_installer_release", {{"target", "cc-switch"}});
  const std::string docs_index = request("fetch_docs_index", {{"lang", "en"}});
  const std::string status = request("codex_config_status");
  const std::string report =
      request("build_diagnostic_report", {{"diagnoses", json::Value::array()}});
  const auto apply = [](const std::string& toml) {
    return request("apply_codex_config", {{"request", {{"content", toml}}}});
  };
  const std::string node_settings =
      R"({"mirrors":{"npmRegistries":[{"id":"official","url":"https://127.0.0.1:1/"}],)"
      R"("nodeDist":[{"id":"official","url":"$BASE/dist/"}],"probeTimeoutMs":5000}})";
  const std::string cc_switch_settings =
      R"({"ccSwitch":{"githubRepo":"o/r","releasesApi":"$BASE/latest","downloadPage":"$BASE/",)"
      R"("dataDir":"~/.cc-switch"}})";
  const std::string docs_settings =
      R"({"docs":{"baseUrl":"$BASE/docs/","indexPath":"/index.json","cacheTtlSeconds":0}})";
  const std::string gateway = request("list_gateway_models", {{"request",
                                                               {{"baseUrl", "$BASE/v1"},
                                                                {"apiKey", "sk-deep"},
                                                                {"model", "m"},
                                                                {"protocol", "responses"}}}});
  std::vector<Row> table;
  for (const auto& [nesting, deep] : {std::pair<std::string, std::string>{"arrays", deep_arrays()},
                                      {"objects", deep_objects()}}) {
    const auto add = [&, &nesting = nesting](Row row) {
      row.name += ", " + nesting;
      table.push_back(std::move(row));
    };
    add({.name = "registry store",
         .file = "registry.json",
         .content = deep,
         .line = plan_cleanup,
         .answered = recursion_limit});
    add({.name = "settings override",
         .file = kSettingsFile,
         .content = deep,
         .line = request("get_app_config"),
         .answered = "\"ok\":true"});
    // A help index that cannot be read leaves the built-in one.
    add({.name = "help index",
         .settings = docs_settings,
         .path = "/docs/en/index.json",
         .body = deep,
         .line = docs_index,
         .answered = "\"ok\":true"});
    add({.name = "Node.js release list",
         .settings = node_settings,
         .path = "/dist/index.json",
         .body = deep,
         .line = release_node,
         .answered = recursion_limit});
    add({.name = "CC Switch release",
         .settings = cc_switch_settings,
         .path = "/latest",
         .body = deep,
         .line = release_cc_switch,
         .answered = "network error: body"});
    add({.name = "gateway's model list",
         .path = "/v1/models",
         .body = deep,
         .line = gateway,
         .answered = "\"models\":[]"});
    add({.name = "request line",
         .line = R"({"id":1,"cmd":"get_app_info","args":)" + deep + "}",
         .answered = recursion_limit});
  }
  for (const auto& [nesting, deep, refused] : {
           std::tuple<std::string, std::string, std::string>{"arrays", toml_arrays(),
                                                             values_too_deep},
           {"inline tables", toml_inline_tables(), values_too_deep},
           {"dotted key", toml_dotted_key(), keys_too_deep},
           {"table name", toml_table_name(), keys_too_deep},
       }) {
    table.push_back(
        {.name = "config.toml to write, " + nesting, .line = apply(deep), .answered = refused});
  }
  // The file as the status and the report read it.
  for (const auto& [nesting, deep] : {std::pair<std::string, std::string>{"arrays", toml_arrays()},
                                      {"inline tables", toml_inline_tables()},
                                      {"dotted key", toml_dotted_key()},
                                      {"table name", toml_table_name()}}) {
    table.push_back({.name = "config.toml status, " + nesting,
                     .file = ".codex/config.toml",
                     .content = deep,
                     .line = status,
                     .answered = "\"exists\":true"});
    table.push_back({.name = "config.toml in the report, " + nesting,
                     .file = ".codex/config.toml",
                     .content = deep,
                     .line = report,
                     .answered = "config.toml: present (unparsable)"});
  }
  // One argument may be at most 128 KiB long: the arrays are left open. Arguments that are no
  // JSON are taken as a text, which this command does not read.
  table.push_back({.name = "request on the command line",
                   .words = {R"({"id":1,"cmd":"get_app_info","args":)" + repeated("[", kDepth)},
                   .answered = recursion_limit});
  table.push_back({.name = "arguments on the command line",
                   .words = {"get_app_info", repeated("[", kDepth)},
                   .answered = "\"ok\":true"});
  return table;
}

TEST(DeepNesting, EveryReaderAnswersADocumentNested100000LevelsDeep) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    testing::DriverHome home;
    home.extra_env.push_back("QO_EXTRA_CA_FILE=" + test::test_ca_file());
    test::TestServer server;
    const auto served = [&](std::string text) {
      for (auto at = text.find("$BASE"); at != std::string::npos; at = text.find("$BASE")) {
        text.replace(at, 5, server.url(""));
      }
      return text;
    };
    home.write_loopback_settings(row.settings.empty() ? json::Value::object()
                                                      : *json::parse(served(row.settings)));
    if (!row.file.empty()) home.root.write(row.file, row.content);
    server.on("/dist/", {.body = "a mirror"});
    if (!row.path.empty()) server.on(row.path, {.body = row.body});
    const testing::DriverRun run =
        row.words.empty() ? home.run({served(row.line)}) : home.run({}, row.words);
    // Every row runs, so that each reader that fails is named.
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    const auto answer = std::find_if(run.lines.begin(), run.lines.end(),
                                     [](const json::Value& line) { return line.contains("ok"); });
    if (answer == run.lines.end()) {
      ADD_FAILURE() << "no answer";
      continue;
    }
    EXPECT_THAT(json::dump(*answer), HasSubstr(row.answered));
  }
}

}  // namespace
}  // namespace qo::app
