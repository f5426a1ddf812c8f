/*
 * Runs the program's start in-process over a temporary home and checks what it leaves behind: log
 * lines, telemetry status, session ids, the downloads folder, shared clients, the log's mask and
 * the clock. A test first prepares files, settings or environment through TempApp, then calls
 * start(), then sends commands with app.call or looks into app.state. The order matters, since the
 * settings, the environment and leftover downloads are read during the start. Two tests call
 * setup_app themselves, one to see its error and one to replace a facility before the start.
 */
#include "app/app_state.h"

#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/logging.h"
#include "platform/registry.h"
#include "support/https_server.h"
#include "support/log_capture.h"

namespace qo::app {
namespace {

using ::testing::Contains;
using testing::TempApp;

using qo::testing::LogCapture;

// The endpoint goes in untrimmed, blanks included, so that the cases below exercise the program's
// own trimming.
json::Value telemetry_settings(bool enabled, std::string endpoint, std::uint64_t interval) {
  return {{"telemetry",
           {{"enabled", enabled},
            {"endpoint", std::move(endpoint)},
            {"flushIntervalSeconds", interval}}}};
}

TEST(SetupApp, LogsTheStartLastAndTheTelemetryIntervalOnlyWithAnEndpoint) {
  struct Case {
    bool enabled;
    std::string endpoint;
    std::uint64_t interval;
    std::optional<std::string> periodic_line;
    bool enabled_after_start;
  };
  // The interval has a floor of five seconds: 0, 1 and 5 all give "every 5s", while 6 is kept. An
  // endpoint of blanks counts as none, so telemetry stays off even where the settings enable it.
  const std::vector<Case> cases{
      {true, " \t ", 30, std::nullopt, false},
      {true, "", 30, std::nullopt, false},
      {true, "https://127.0.0.1:9/t", 0, "telemetry periodic flush every 5s", true},
      {true, "https://127.0.0.1:9/t", 1, "telemetry periodic flush every 5s", true},
      {true, "https://127.0.0.1:9/t", 5, "telemetry periodic flush every 5s", true},
      {true, "https://127.0.0.1:9/t", 6, "telemetry periodic flush every 6s", true},
      // Switched off by the settings, the periodic flush still runs (and finds nothing to send).
      {false, " https://127.0.0.1:9/t ", 30, "telemetry periodic flush every 30s", false},
  };
  for (const Case& c : cases) {
    TempApp app;
    app.write_override(telemetry_settings(c.enabled, c.endpoint, c.interval));
    // Made before the start, or the lines the start logs would be missed.
    LogCapture captured;
    app.start();
    const std::vector<std::string> lines = captured.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "quorvalent-onboarding 0.1.0 started");
    if (c.periodic_line) {
      EXPECT_THAT(lines, Contains(*c.periodic_line)) << c.endpoint << " " << c.interval;
    } else {
      // Absence has to hold for the whole log, so each line is checked by its prefix, whatever
      // interval might follow it.
      for (const std::string& line : lines) {
        EXPECT_FALSE(line.starts_with("telemetry periodic flush")) << line;
      }
    }
    const auto status = app.call("get_telemetry_status");
    // "enabled" needs both the switch and an endpoint, "configured" the endpoint alone: the last
    // case is configured but not enabled.
    EXPECT_EQ(status.reply.value["enabled"], c.enabled_after_start) << c.endpoint;
    EXPECT_EQ(status.reply.value["configured"], c.periodic_line.has_value()) << c.endpoint;
  }
}

TEST(SetupApp, EveryStartHasItsOwnSessionId) {
  TempApp first;
  TempApp second;
  first.start();
  second.start();
  const std::string a = first.state->telemetry->session_id();
  const std::string b = second.state->telemetry->session_id();
  EXPECT_NE(a, b);
  // The third group must begin with 4 (the version) and the fourth with 8, 9, a or b (the
  // variant); upper-case digits would fail.
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, uuid_v4)) << a;
  EXPECT_TRUE(std::regex_match(b, uuid_v4)) << b;
}

TEST(SetupApp, ABaseThatIsNotAValidAppConfigStopsTheStart) {
  TempApp app;
  app.root.write("exe/resources/app-config.json", R"({"schemaVersion": 1})");
  // The resource directory is the parent of "resources", not the folder that holds
  // app-config.json.
  app.resource_dir = app.root.path() / "exe";
  // Called directly because the error itself is what the test compares.
  auto set_up = setup_app(app.facilities());
  ASSERT_FALSE(set_up.ok());
  EXPECT_EQ(set_up.error().message(), "serialization error: missing field `company`");
}

TEST(SetupApp, PartialDownloadsAKilledRunLeftAreRemovedAtStart) {
  TempApp app;
  const auto downloads = app.facilities().folders->downloads_dir();
  ASSERT_TRUE(downloads.has_value());
  app.root.write("kept.txt", "the user's own file");
  // Nothing has started yet, so the folder must be made here; create_symlink below would fail
  // without it.
  std::filesystem::create_directories(*downloads);
  app.root.write(
      std::filesystem::relative(*downloads / "node.msi.0123456789abcdef.part", app.root.path()),
      "half a download");
  // A link named like a partial download, pointing at the user's file: the clean-up must remove
  // the link and leave its target.
  std::filesystem::create_symlink(app.root.path() / "kept.txt",
                                  *downloads / "cc.exe.fedcba9876543210.part");
  app.root.write(std::filesystem::relative(*downloads / "node.msi", app.root.path()), "done");

  app.start();
  EXPECT_FALSE(std::filesystem::exists(*downloads / "node.msi.0123456789abcdef.part"));
  // is_symlink looks at the link itself; exists would follow it and also answer false for a link
  // left dangling.
  EXPECT_FALSE(std::filesystem::is_symlink(*downloads / "cc.exe.fedcba9876543210.part"));
  EXPECT_TRUE(std::filesystem::exists(*downloads / "node.msi"));
  EXPECT_TRUE(std::filesystem::exists(app.root.path() / "kept.txt"));
}

TEST(SetupApp, TheStateHoldsAnEmptyJobRegistryAndTheSharedClients) {
  TempApp app;
  app.start();
  EXPECT_NE(app.state->jobs, nullptr);
  EXPECT_NE(app.state->http_client, nullptr);
  EXPECT_NE(app.state->gateway_client, nullptr);
  EXPECT_NE(app.state->http_client, app.state->gateway_client);
  // No override was written, so the configuration in use is the bundled one.
  EXPECT_EQ(config_snapshot(*app.state).source, config::ConfigSource::Bundled);
}

// A password the settings hold is a secret wherever the page's telemetry texts repeat it: the
// batch carries it masked, whatever its shape.
TEST(SetupApp, TelemetryMasksThePasswordsOfTheSettings) {
  test::TestServer server;  // before the app: its client trusts the test CA
  server.on("/t", test::Reply{.status = 204});
  std::string endpoint = server.url("/t");
  endpoint.insert(endpoint.find("://") + 3, "relay:Pw-of-the-endpoint@");
  TempApp app;
  // A day between periodic flushes, so the single request counted below comes from the explicit
  // flush.
  app.write_override(telemetry_settings(true, endpoint, 86400));
  app.start();
  const auto tracked = app.call(
      "track_event", {{"event", {{"name", "relay"}, {"status", "sent as Pw-of-the-endpoint"}}}});
  ASSERT_TRUE(tracked.reply.ok) << json::dump(tracked.reply.value);
  app.runtime.block_on(telemetry::flush_telemetry(app.state->telemetry));
  ASSERT_EQ(server.requests().size(), 1u);
  const json::Value sent = json::Value::parse(server.requests()[0].body)["events"];
  // Only the password is masked: the event's name equals the login's user name, "relay", and stays
  // readable.
  EXPECT_EQ(json::dump(sent),
            R"([{"name":"relay","step":null,"status":"sent as [REDACTED]","durationMs":null,)"
            R"("errorClass":null,"ruleId":null}])");
}

// From the start every log record is masked of what the program has learned: its environment
// (a proxy's password with a blank, a key-like variable), then what a command reads from the
// machine (a key stored in the user's environment after the start). What the user types (a
// request's key) is not learned. When the state is gone, so is its mask.
TEST(SetupApp, TheLogIsMaskedOfWhatTheProgramHasLearned) {
  const std::string proxy_password = "abcd efghijklmnop";
  const std::string variable = "Vz81 qLm3 tRw0";
  const std::string stored = "stored-Kx93mQ7wPa";
  const std::string typed = "typed-0123456789abcdef";
  // Returns the newest captured line, so nothing else may log between the two statements.
  auto log_and_read = [](LogCapture& captured, const std::string& text) {
    log::get(log::kApp)->info("said {}", text);
    return captured.lines().back();
  };
  // Declared outside the block so that it outlives the app and can still read the line logged
  // after the state is gone.
  LogCapture captured;
  {
    TempApp app;
    app.env->set("https_proxy", "user:" + proxy_password + "@127.0.0.1:9");
    app.env->set("DEPLOY_TOKEN", variable);
    app.start();
    EXPECT_EQ(log_and_read(captured, proxy_password + " " + variable),
              "said [REDACTED] [REDACTED]");

    // Written after the start, so the start cannot have learned this value; the report command
    // below is what reads it.
    platform::JsonRegistryStore registry(app.root.path() / "registry.json");
    ASSERT_TRUE(registry
                    .write_value(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
                                 "SERVICE_API_KEY", platform::RegistryValue::string(stored))
                    .ok());
    const auto report = app.call("build_diagnostic_report", {{"diagnoses", json::Value::array()}});
    ASSERT_TRUE(report.reply.ok) << json::dump(report.reply.value);
    EXPECT_EQ(log_and_read(captured, stored), "said [REDACTED]");

    const auto tested =
        app.call("test_connectivity",
                 {{"request",
                   {{"baseUrl", "https://127.0.0.1:" + std::to_string(test::closed_port()) + "/v1"},
                    {"apiKey", typed},
                    {"model", "m"},
                    {"protocol", "responses"}}}});
    // The port is closed, yet the reply is ok: a failed connection is a result of the test, not an
    // error of the command.
    ASSERT_TRUE(tested.reply.ok) << json::dump(tested.reply.value);
    EXPECT_EQ(log_and_read(captured, typed), "said " + typed);
  }
  EXPECT_EQ(log_and_read(captured, proxy_password), "said " + proxy_password);
}

// What the commands stamp is dated by the clock of the facilities, never by the machine's.
TEST(SetupApp, TheFacilitiesClockDatesTheDiagnosticReport) {
  using namespace std::chrono;
  TempApp app;
  HostFacilities host = app.facilities();
  // The clock must be replaced before setup_app takes the facilities.
  host.clock = std::make_shared<platform::ManualClock>(sys_days{2021y / 3 / 4} + 5h + 6min + 7s);
  auto state = setup_app(std::move(host));
  ASSERT_TRUE(state.ok());
  Dispatcher dispatcher(*state, command_table());

  const auto report = TempApp::call_on(dispatcher, "build_diagnostic_report",
                                       {{"diagnoses", json::Value::array()}});
  ASSERT_TRUE(report.reply.ok) << json::dump(report.reply.value);
  EXPECT_EQ(report.reply.value["generatedAt"], "2021-03-04T05:06:07+00:00");
}

}  // namespace
}  // namespace qo::app
