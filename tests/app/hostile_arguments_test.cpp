// Arguments that name files, folders and addresses, arguments far too large and records with a
// member given twice, through the real command table: a name with a NUL or another control
// character is refused before anything touches the disk, another program or the network, and no
// refusal repeats a large value whole. A gateway address the user typed is read instead as the URL
// standard reads it.
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/driver_home.h"
#include "install/download.h"
#include "support/https_server.h"

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using qo::testing::read_file;
using testing::TempApp;

// The code of a rejection object; the whole answer when it is none.
std::string code_of(const json::Value& answer) {
  // Dumping whatever is no rejection object puts the real answer into the failed comparison, where
  // an exception from a missing "code" would hide it.
  if (answer.is_object() && answer.contains("code")) return answer["code"].get<std::string>();
  return json::dump(answer);
}

// An app on a scratch root with one file already in it, beside a loopback server that records what
// reaches it. Tests look at the files, the opener and the server after their calls to show that a
// refusal changed nothing.
class HostileArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    // A report path below continues this name with a NUL and ".md". A C call would stop at the NUL
    // and overwrite this file, so its old text is the evidence that no such call was made.
    app.root.write("victim.txt", "old\n");
    app.start();
  }

  // The loopback server's address of `path`, a NUL placed after it.
  std::string with_nul(const std::string& path) const {
    // The count and character constructor is needed because a plain "\0" literal converts to an
    // empty string. The "x" behind it keeps the NUL inside the address instead of at its end.
    return server.url(path) + std::string(1, '\0') + "x";
  }
  // A plan with its ten members filled in and one replaced, so a refusal points at the replaced
  // member and not at a missing one.
  json::Value install_plan(const std::string& field, const json::Value& value) const {
    json::Value plan = {{"target", "codex"},       {"program", "npm"},
                        {"args", {"install"}},     {"env", json::Value::object()},
                        {"displayCommand", "npm"}, {"registry", nullptr},
                        {"requiresAdmin", false},  {"explanationCode", "npm_global"},
                        {"downloadUrl", nullptr},  {"installerPath", nullptr}};
    plan[field] = value;
    return plan;
  }

  qo::test::TestServer server;  // before the app: its client trusts the test CA
  TempApp app;
};

TEST_F(HostileArguments, NamesWithControlCharactersAreRefusedBeforeAnythingIsTouched) {
  const std::string nul(1, '\0');
  // The installer has to exist inside the app's downloads folder. The paths below are then real
  // files up to their NUL, and a refusal cannot be put down to a file that is not there.
  const fs::path downloads = *install::downloads_dir(*app.folders);
  fs::create_directories(downloads);
  app.root.write(downloads / "setup.msi", "MZ");
  struct Case {
    std::string command;
    json::Value args;
  };
  // One row has a newline in a file name, which a POSIX file system would accept; the others carry
  // a NUL. In "setup.msi\0.txt" the C++ string ends in ".txt" while a C call would see
  // "setup.msi", so a check of the ending and the use of the path could disagree.
  const std::vector<Case> cases{
      {"save_diagnostic_report",
       {{"path", (app.root.path() / "victim.txt").string() + nul + ".md"}, {"markdown", "# x"}}},
      {"save_diagnostic_report",
       {{"path", (app.root.path() / "a\nb.md").string()}, {"markdown", "# x"}}},
      {"open_external", {{"url", "https://example.com/" + nul + " --x"}}},
      {"plan_path_repair", {{"dir", app.root.path().string() + nul + "/bin"}}},
      {"apply_path_repair",
       {{"plan",
         {{"dir", "/tmp" + nul},
          {"platform", "windows"},
          {"location", "HKCU\\Environment\\Path"},
          {"displayCommand", "x"},
          {"alreadyPresent", false},
          {"createsBackup", false}}}}},
      {"start_install", {{"plan", install_plan("program", "npm" + nul + "x")}}},
      {"start_install", {{"plan", install_plan("args", {"install", "@x/y" + nul})}}},
      {"start_install",
       {{"plan", install_plan("installerPath", (downloads / "setup.msi").string() + nul)}}},
      {"start_install",
       {{"plan", install_plan("registry", {{"id", "official"},
                                           {"url", "https://mirror.test/" + nul},
                                           {"downloadPage", ""}})}}},
      {"download_file",
       {{"request",
         {{"jobId", "j"},
          {"url", with_nul("/f")},
          {"fileName", "a.msi"},
          {"expectedSha256", nullptr}}}}},
      {"download_file",
       {{"request",
         {{"jobId", "j"},
          {"url", server.url("/f")},
          {"fileName", "victim.txt" + nul + ".msi"},
          {"expectedSha256", nullptr}}}}},
      {"plan_installer_run",
       {{"target", "node"}, {"path", (downloads / "setup.msi").string() + nul + ".txt"}}},
      {"open_downloaded_file", {{"path", (downloads / "setup.msi").string() + nul + ".txt"}}},
      {"fetch_doc_page", {{"id", "faq" + nul}, {"lang", "en"}}},
  };
  for (const auto& c : cases) {
    // The dump writes control characters as escapes, so the trace stays readable.
    SCOPED_TRACE(c.command + " " + json::dump(c.args));
    const auto answer = app.call(c.command, c.args);
    EXPECT_FALSE(answer.reply.ok);
    // The code has to be invalid_input. A download that failed or a file that was not found would
    // also be a refusal, but one that came after the work had begun.
    EXPECT_EQ(code_of(answer.reply.value), "invalid_input");
  }
  // The side effects are checked once for the whole table: files unchanged, nothing opened,
  // nothing requested.
  EXPECT_EQ(read_file(app.root.path() / "victim.txt"), "old\n");
  // This name holds no NUL and so has no shorter file to hit; the danger is that the report itself
  // gets created under it.
  EXPECT_FALSE(fs::exists(app.root.path() / "a\nb.md"));
  EXPECT_EQ(read_file(downloads / "setup.msi"), "MZ");
  EXPECT_THAT(app.opener->opened(), ::testing::IsEmpty());
  EXPECT_THAT(server.requests(), ::testing::IsEmpty());
}

TEST_F(HostileArguments, TheRefusalNamesTheArgumentAndWhatIsAllowedStillPasses) {
  const std::string nul(1, '\0');
  // Dumps the message instead of reading it as text, so the expected strings keep their JSON
  // quotes and a missing message shows up as null.
  const auto message = [&](const std::string& command, const json::Value& args) {
    return json::dump(app.call(command, args).reply.value["message"]);
  };
  EXPECT_EQ(message("save_diagnostic_report",
                    {{"path", (app.root.path() / "victim.txt").string() + nul + ".md"},
                     {"markdown", "# x"}}),
            R"("invalid input: path must not contain control characters")");
  // A nested member is named by its whole path, plan.registry.url, so the page can tell which part
  // of the plan was refused.
  EXPECT_EQ(message("start_install",
                    {{"plan", install_plan("registry", {{"id", "official"},
                                                        {"url", "https://mirror.test/" + nul},
                                                        {"downloadPage", ""}})}}),
            R"("invalid input: plan.registry.url must not contain control characters")");

  // White space the command trims, and the tab and line breaks that reading an address drops.
  const auto preview = app.call("preview_effective_url",
                                {{"url", "https://gw.example.com/\tv1\n"}, {"tool", "codex"}});
  ASSERT_TRUE(preview.reply.ok) << json::dump(preview.reply.value);
  // The tab between "/" and "v1" and the newline at the end are both gone, which leaves plain /v1.
  EXPECT_EQ(preview.reply.value["effectiveUrl"], "https://gw.example.com/v1");
  // The newline is at the very end and is trimmed; one in the middle of a folder name is refused.
  const auto plan = app.call("plan_path_repair", {{"dir", app.root.path().string() + "\n"}});
  ASSERT_TRUE(plan.reply.ok) << json::dump(plan.reply.value);
  EXPECT_EQ(plan.reply.value["dir"], app.root.path().string());
}

// Every command whose argument is a record refuses a member given twice, at the top or deep
// inside, in whichever order the record is read, before the command runs.
TEST_F(HostileArguments, RecordsRefuseAMemberGivenTwiceBeforeAnythingRuns) {
  // Seeded so that an apply_codex_config that ran in spite of its repeated "content" would leave a
  // trace: a changed text, or a further file in the folder.
  const fs::path config = app.root.path() / ".codex" / "config.toml";
  app.root.write(config, "old = 1\n");
  // The arguments are kept as text so that the repeated member is written out as a caller would
  // send it. "argument" is the outer name the error gives, "field" the repeated member, which may
  // lie deeper.
  struct Case {
    std::string command;
    std::string args;
    std::string argument;
    std::string field;
  };
  // The repeats sit at the top of a record, in a nested object or in an element of an array. Equal
  // values are refused like different ones. Several records also lack required members, so the
  // repeat has to be reported ahead of what is missing: the path plan with two "dir" members has
  // no platform, yet the error is about "dir".
  const std::vector<Case> cases{
      {"apply_path_repair", R"({"plan":{"dir":"/tmp","dir":"/"}})", "plan", "dir"},
      {"apply_env_cleanup", R"({"plan":{"items":[{"name":"A","name":"A"}]}})", "plan", "name"},
      {"start_install", R"({"plan":{"target":"codex","target":"codex"}})", "plan", "target"},
      {"download_file", R"({"request":{"jobId":"j","jobId":"j"}})", "request", "jobId"},
      {"list_gateway_models",
       R"({"request":{"baseUrl":"https://a.test","baseUrl":"https://a.test"}})", "request",
       "baseUrl"},
      {"test_connectivity", R"({"request":{"protocol":"responses","protocol":"responses"}})",
       "request", "protocol"},
      {"get_codex_config_template", R"({"request":{"model":"m","model":"m"}})", "request", "model"},
      {"apply_codex_config", R"({"request":{"content":"a = 1\n","content":"b = 2\n"}})", "request",
       "content"},
      {"preview_cc_switch_import", R"({"request":{"apiKey":"k","apiKey":"k"}})", "request",
       "apiKey"},
      {"open_cc_switch_import", R"({"request":{"tool":"codex","tool":"codex"}})", "request",
       "tool"},
      {"verify_setup", R"({"request":{"tool":"codex","gateway":{"model":"m","model":"m"}}})",
       "request", "model"},
      {"diagnose", R"({"request":{"symptoms":[],"symptoms":[]}})", "request", "symptoms"},
      {"build_diagnostic_report", R"({"snapshot":{"os":{"arch":"x","arch":"x"}},"diagnoses":[]})",
       "snapshot", "arch"},
      {"build_diagnostic_report", R"({"diagnoses":[],"verify":[{"ok":true,"ok":true}]})", "verify",
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    auto args = json::parse(c.args);
    // Parsing must succeed with the repeat in the text, because the refusal under test comes from
    // the command's reading of its record and not from the JSON parser.
    ASSERT_TRUE(args.ok()) << args.error().message();
    const auto answer = app.call(c.command, *args);
    EXPECT_FALSE(answer.reply.ok);
    EXPECT_EQ(answer.reply.value, fmt::format("invalid args `{}` for command `{}`: duplicate field "
                                              "`{}`",
                                              c.argument, c.command, c.field));
  }
  // The diagnosis words themselves (a diagnosis, a symptom, a fix) are read as maps of their keys,
  // and a telemetry event as the JSON value its text makes: the later value of a repeated key
  // counts.
  const auto tracked =
      app.call("track_event", *json::parse(R"({"event":{"name":"a","name":"b"}})"));
  ASSERT_TRUE(tracked.reply.ok) << tracked.reply.value.dump();
  EXPECT_EQ(tracked.reply.value, nullptr);
  // Both "kind" and "target" repeat. The later pair, timeout and gw, is a usable symptom, so the
  // call is answered and not refused.
  const auto diagnosed =
      app.call("diagnose",
               *json::parse(R"({"request":{"symptoms":[{"kind":"command_not_found",)"
                            R"("tool":"codex","kind":"timeout","target":"x","target":"gw"}]}})"));
  ASSERT_TRUE(diagnosed.reply.ok) << diagnosed.reply.value.dump();
  // The two "code" members stand apart with others between them, and the report has to show the
  // later one.
  const auto report = app.call(
      "build_diagnostic_report",
      *json::parse(
          R"({"diagnoses":[{"ruleId":"A","severity":"info","code":"first","params":{},)"
          R"("actions":[{"kind":"rerun","kind":"rerun"}],"checklist":[],"code":"later"}]})"));
  ASSERT_TRUE(report.reply.ok) << report.reply.value.dump();
  EXPECT_THAT(report.reply.value["markdown"].get<std::string>(), ::testing::HasSubstr("later"));
  EXPECT_EQ(read_file(config), "old = 1\n");
  // One entry means that config.toml is alone in its folder, with no backup and no temporary file
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(config.parent_path()), fs::directory_iterator()),
            1);
  EXPECT_THAT(app.opener->opened(), ::testing::IsEmpty());
}

// Wrong values of ten million bytes, each where a reader, a lookup or a check quotes what it
// was given: the refusal shows a short head of the value.
TEST_F(HostileArguments, RefusalsShowOnlyAHeadOfALargeValue) {
  const std::string big(10'000'000, 'A');
  struct Case {
    std::string command;
    json::Value args;
  };
  // The value arrives as a wrong type for a flag, as an unknown id, tool, target or job, as a
  // folder, and as a symptom's kind deep inside a record, so different pieces of code have to
  // shorten it.
  const std::vector<Case> cases{
      {"set_telemetry_enabled", {{"enabled", big}}},
      {"run_env_check", {{"id", big}}},
      {"get_config_guide", {{"tool", big}}},
      {"plan_install", {{"target", big}}},
      {"cancel_install", {{"jobId", big}}},
      {"cancel_download", {{"jobId", big}}},
      {"plan_path_repair", {{"dir", "/" + big}}},
      {"diagnose", {{"request", {{"symptoms", {{{"kind", big}}}}, {"snapshot", nullptr}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = app.call(c.command, c.args);
    EXPECT_FALSE(answer.reply.ok);
    const std::string text = json::dump(answer.reply.value);
    // The checks work together: the size limit rules out the whole value, while a hundred letters
    // and the ellipsis rule out a refusal that leaves the value out.
    EXPECT_LT(text.size(), 1000u);
    EXPECT_THAT(text, ::testing::AllOf(::testing::HasSubstr(std::string(100, 'A')),
                                       ::testing::HasSubstr("\u2026")));
  }
}

// Gateway addresses holding control characters, through the headless driver: each command answers
// what its rules answer for the address as the URL standard reads it (C0 controls at either end
// dropped, others percent-encoded in the path, a host holding one no URL), and the requests go to
// the encoded path.
TEST(TypedGatewayAddresses, AreReadAsTheUrlStandardReadsThem) {
  qo::test::TestServer server;
  // Registered under the encoded path, since that is the target a request for the typed address
  // has to arrive with. A raw or dropped U+0001 would miss both replies.
  server.on("/v1%01x/models", qo::test::Reply{.body = R"({"data":[{"id":"m1"}]})"});
  server.on("/v1%01x/responses", qo::test::Reply{.body = "{}"});
  testing::DriverHome home;
  // The driver is a separate process and does not share the test's trust in the test CA, so the
  // certificate file is passed through its environment.
  home.extra_env.push_back("QO_EXTRA_CA_FILE=" + qo::test::test_ca_file());
  // The company gateway of this home. The typed address with %01x in its path differs from it and
  // draws a warning, while the one that reads as plain /v1 matches.
  home.write_loopback_settings({{"gateway",
                                 {{"baseUrl", "https://gw.example.test/v1"},
                                  {"protocol", "responses"},
                                  {"presetProviderName", "Q"}}}});
  const std::string record = home.path("opened").string();
  // Stands in for the system's opener and appends its arguments to the record, so the link can be
  // compared to the last character.
  home.root.script("bin/xdg-open", "printf '%s\\n' \"$@\" >> '" + record + "'");

  const std::string key = "sk-typedURL0123456789abcdef";
  // The escape takes exactly four hex digits, so the "x" is a character of its own behind U+0001.
  const std::string typed = "https://gw.example.test/v1\u0001x";
  const std::string loopback = server.url("/v1\u0001x");
  // Here the control character is in the host, where it cannot be encoded and makes the whole
  // address invalid.
  const std::string bad_host = "https://127.0.0.1\u0001:" + std::to_string(server.port()) + "/v1";
  const auto probe = [&](const std::string& base) {
    return json::Value{
        {"baseUrl", base}, {"apiKey", key}, {"model", "m"}, {"protocol", "responses"}};
  };
  const json::Value cc_switch = {{"tool", "codex"},
                                 {"providerName", "p"},
                                 {"baseUrl", typed},
                                 {"apiKey", key},
                                 {"model", "m"}};
  // The address is encoded twice in the link: U+0001 becomes %01 when the address is read, and its
  // percent sign becomes %25 inside the query, which gives %2501. The text stops at the key
  // because the preview masks it and the opened link does not.
  const std::string link =
      "ccswitch://v1/import?resource=provider&app=codex&name=p"
      "&endpoint=https%3A%2F%2Fgw.example.test%2Fv1%2501x&apiKey=";
  const std::string encoded_loopback = server.url("/v1%01x");

  struct Case {
    std::string command;
    json::Value args;
    // Members of the answer's value (JSON pointers) and what each must be.
    std::vector<std::pair<std::string, json::Value>> expected;
    // A line the value, a text, holds.
    std::string holds;
  };
  // U+0001 gives three results: dropped at the end of the address, kept as %01 before the "x", and
  // no valid address at all in the host. For the bad host the two gateway commands answer in
  // different shapes: test_connectivity has null for both halves, list_gateway_models an empty
  // list beside an error class and message.
  const std::vector<Case> cases{
      {"preview_effective_url",
       {{"url", "https://gw.example.test/v1\u0001"}, {"tool", "codex"}},
       {{"/rule", "already_versioned"},
        {"/effectiveUrl", "https://gw.example.test/v1"},
        {"/warnings", json::Value::array()}}},
      {"preview_effective_url",
       {{"url", typed}, {"tool", "codex"}},
       {{"/rule", "custom_path"},
        {"/effectiveUrl", "https://gw.example.test/v1%01x"},
        {"/warnings", {"differs_from_company_gateway"}}}},
      {"preview_effective_url",
       {{"url", "https://gw\u0001.example.test/v1"}, {"tool", "codex"}},
       {{"/rule", "invalid"}, {"/effectiveUrl", ""}, {"/warnings", json::Value::array()}}},
      {"test_connectivity",
       {{"request", probe(loopback)}},
       {{"/url/rule", "custom_path"},
        {"/url/effectiveUrl", encoded_loopback},
        {"/models/models", {"m1"}},
        {"/gateway/ok", true}}},
      {"test_connectivity",
       {{"request", probe(bad_host)}},
       {{"/url/rule", "invalid"}, {"/models", nullptr}, {"/gateway", nullptr}}},
      {"list_gateway_models",
       {{"request", probe(loopback)}},
       {{"/models", {"m1"}}, {"/gateway/ok", true}}},
      {"list_gateway_models",
       {{"request", probe(bad_host)}},
       {{"/models", json::Value::array()},
        {"/gateway/errorClass", "unknown"},
        {"/gateway/message", "unknown: invalid domain character"}}},
      {"verify_setup",
       {{"request", {{"tool", "codex"}, {"gateway", probe(loopback)}}}},
       {{"/cli/errorClass", "command_not_found"}, {"/gateway/ok", true}}},
      {"get_codex_config_template",
       {{"request",
         {{"providerName", "p"},
          {"baseUrl", typed},
          {"model", "m"},
          {"reasoningEffort", ""},
          {"autoCompactScope", "total"}}}},
       {},
       "base_url = \"https://gw.example.test/v1%01x\"\n"},
      {"preview_cc_switch_import",
       {{"request", cc_switch}},
       {{"/displayUrl", link + "sk-****cdef&model=m"}}},
      {"open_cc_switch_import", {{"request", cc_switch}}, {}},
  };
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The row's index serves as the request id, which is how run.answer(i) finds the answer to row
    // i.
    requests.push_back(json::dump({{"id", i}, {"cmd", cases[i].command}, {"args", cases[i].args}}));
  }
  const testing::DriverRun run = home.run(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::Value answer = run.answer(i);
    SCOPED_TRACE(json::dump(answer));
    // A refused row has no "value" to look into, so it is reported and skipped, and the remaining
    // rows are still checked.
    if (answer["ok"] != true) {
      ADD_FAILURE() << cases[i].command << " " << json::dump(cases[i].args);
      continue;
    }
    for (const auto& [pointer, value] : cases[i].expected) {
      EXPECT_EQ(answer.at("value").at(json::Value::json_pointer(pointer)), value) << pointer;
    }
    if (!cases[i].holds.empty()) {
      EXPECT_THAT(answer.at("value").get<std::string>(), ::testing::HasSubstr(cases[i].holds));
    }
  }
  // One line in the record means one opened link: the preview opened nothing. The link carries the
  // full key where the preview showed sk-****cdef.
  EXPECT_EQ(read_file(record), link + key + "&model=m\n");
  for (const auto& request : server.requests()) {
    EXPECT_THAT(request.target, ::testing::StartsWith("/v1%01x/"));
  }
  // Two requests from test_connectivity, one from list_gateway_models and one from verify_setup;
  // the rows with the bad host add none.
  EXPECT_EQ(server.requests().size(), 4u);
}

}  // namespace
}  // namespace qo::app
