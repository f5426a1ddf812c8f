#include "telemetry/telemetry.h"

#include <chrono>
#include <memory>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/https_server.h"
#include "support/patience.h"

namespace qo::telemetry {
namespace {

using namespace std::chrono_literals;
using qo::testing::eventually;
using ::testing::ElementsAreArray;

TelemetryEvent event(int i) {
  return {.name = "e" + std::to_string(i)};
}

std::vector<std::string> names_from(int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) names.push_back("e" + std::to_string(i));
  return names;
}

config::TelemetryConfig settings(std::string endpoint, bool enabled = true,
                                 std::uint64_t interval = 30) {
  return {.enabled = enabled, .endpoint = std::move(endpoint), .flushIntervalSeconds = interval};
}

class TelemetryTest : public ::testing::Test {
 protected:
  ~TelemetryTest() override {
    runtime.shutdown();
    clock->forget_sleepers();
  }

  std::shared_ptr<Telemetry> make(const config::TelemetryConfig& config) {
    return std::make_shared<Telemetry>(config, std::make_shared<LearnedSecrets>(), client, runtime);
  }
  std::shared_ptr<Telemetry> make_for(const test::TestServer& on) {
    return make(settings(on.url("/t")));
  }

  // Every flush started so far has taken the events it takes, or has ended at once: the runtime
  // has one worker, which runs what it is handed in order, and a flush takes its first batch
  // before it first waits.
  void settle() {
    runtime.block_on([]() -> Task<void> { co_return; }());
  }

  // The flush that holds the permit has ended: the permit is free again.
  static bool flush_ended(Telemetry& telemetry) { return telemetry.try_begin_flush().has_value(); }

  // The names of the events in each batch the server received, in order.
  static std::vector<std::vector<std::string>> batches(const test::TestServer& on) {
    std::vector<std::vector<std::string>> out;
    for (const auto& request : on.requests()) {
      std::vector<std::string> names;
      const json::Value body = json::Value::parse(request.body);
      for (const auto& e : body["events"]) names.push_back(e["name"]);
      out.push_back(std::move(names));
    }
    return out;
  }

  test::TestServer server;
  Runtime runtime{1, 8};
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<const net::HttpClient> client = *net::general_client_builder().build(
      test::trusting_environment(), *qo::platform::host_files());
};

TEST_F(TelemetryTest, NothingIsSentBeforeTheTwentiethEventThenOneCompactBatch) {
  server.on("/t", test::Reply{.status = 204});
  auto telemetry = make_for(server);
  for (int i = 0; i < 19; ++i) track_event(telemetry, event(i));
  settle();
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 19u) << "no flush has taken any";

  track_event(telemetry, {.name = "e19",
                          .step = WizardStep::EnvCheck,
                          .status = "ok",
                          .durationMs = 1200,
                          .errorClass = ErrorClass::CommandNotFound,
                          .ruleId = "GW"});
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; })) << "no batch arrived";
  const test::RecordedRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/t");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "quorvalent-onboarding/0.1.0");
  std::string events;
  for (int i = 0; i < 19; ++i) {
    events += R"({"name":"e)" + std::to_string(i) +
              R"(","step":null,"status":null,"durationMs":null,"errorClass":null,"ruleId":null},)";
  }
  events +=
      R"({"name":"e19","step":"env_check","status":"ok","durationMs":1200,"errorClass":"command_not_found","ruleId":"GW"})";
  EXPECT_EQ(request.body,
            R"({"sessionId":")" + telemetry->session_id() +
                R"(","appVersion":"0.1.0","platform":"windows","arch":"x86_64","events":[)" +
                events + "]}");
  ASSERT_TRUE(eventually([&] { return flush_ended(*telemetry); })) << "the flush never ended";
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 0u);
}

// A key, a credential or an address's password that one of the page's texts picked up is masked
// before the batch leaves, and so is a password of the settings whatever its shape; a plain event
// is posted as given.
TEST_F(TelemetryTest, EventTextsAreMaskedBeforeTheyLeave) {
  server.on("/t", test::Reply{.status = 204});
  KnownSecrets settings_secrets;
  settings_secrets.add_password("c0rrect-h0rse");
  auto telemetry = std::make_shared<Telemetry>(settings(server.url("/t")),
                                               std::make_shared<LearnedSecrets>(settings_secrets),
                                               client, runtime);
  track_event(telemetry, {.name = "sk-abcdefgh12345678",
                          .status = "clone https://me:hunter2@git.example.com/r failed",
                          .ruleId = "token=abcdef123"});
  track_event(telemetry, {.name = "mirror", .status = "registry login c0rrect-h0rse refused"});
  track_event(telemetry, {.name = "step_done",
                          .step = WizardStep::Install,
                          .status = "ok",
                          .durationMs = 5,
                          .ruleId = "GW"});
  runtime.block_on(flush_telemetry(telemetry));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(
      json::dump(json::Value::parse(server.requests()[0].body)["events"]),
      R"([{"name":"[REDACTED]","step":null,)"
      R"("status":"clone https://[REDACTED]@git.example.com/r failed","durationMs":null,)"
      R"("errorClass":null,"ruleId":"token=[REDACTED]"},)"
      R"({"name":"mirror","step":null,"status":"registry login [REDACTED] refused",)"
      R"("durationMs":null,"errorClass":null,"ruleId":null},)"
      R"({"name":"step_done","step":"install","status":"ok","durationMs":5,"errorClass":null,)"
      R"("ruleId":"GW"}])");
}

TEST_F(TelemetryTest, EventsTrackedDuringASlowUploadArriveOnceInOrderOneRequestAtATime) {
  // Each answer is held a while; a request that arrives while another is held is counted.
  constexpr auto kHold = 200ms;
  std::mutex mutex;
  int held = 0;
  int overlapping = 0;
  server.on("/t", [&](const test::RecordedRequest&) {
    std::lock_guard lock(mutex);
    if (held > 0) ++overlapping;
    ++held;
    auto until = std::make_shared<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::now() + kHold);
    return test::Reply{.status = 200, .release = [&, until] {
                         if (std::chrono::steady_clock::now() < *until) return false;
                         std::lock_guard release_lock(mutex);
                         --held;
                         return true;
                       }};
  });
  auto telemetry = make_for(server);
  for (int i = 0; i < 120; ++i) track_event(telemetry, event(i));

  std::vector<std::string> received;
  ASSERT_TRUE(eventually([&] {
    received.clear();
    for (const auto& batch : batches(server))
      received.insert(received.end(), batch.begin(), batch.end());
    return received.size() >= 120;
  })) << "not every event arrived";
  // Once the last flush has ended with nothing queued, no flush has anything left to send.
  ASSERT_TRUE(eventually([&] { return flush_ended(*telemetry); })) << "the flush never ended";
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 0u);
  const auto sent = batches(server);
  received.clear();
  for (const auto& batch : sent) {
    EXPECT_LE(batch.size(), kMaxBatchEvents);
    received.insert(received.end(), batch.begin(), batch.end());
  }
  EXPECT_THAT(received, ElementsAreArray(names_from(0, 120)));
  std::lock_guard lock(mutex);
  EXPECT_EQ(overlapping, 0) << "a request arrived while the one before it was unanswered";
}

TEST_F(TelemetryTest, ABatchAnsweredWithAnErrorStatusIsDroppedWithoutRetry) {
  server.on("/t", test::Reply{.status = 500});
  auto telemetry = make_for(server);
  for (int i = 0; i < 20; ++i) track_event(telemetry, event(i));
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; })) << "no batch arrived";
  ASSERT_TRUE(eventually([&] { return flush_ended(*telemetry); })) << "the flush never ended";
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 0u);
}

TEST_F(TelemetryTest, ATransportFailureIsRetriedOnceThenTheBatchIsDropped) {
  test::TestServer untrusted(test::TestServer::Mode::UntrustedHttps);
  auto telemetry = make_for(untrusted);
  for (int i = 0; i < 20; ++i) track_event(telemetry, event(i));
  ASSERT_TRUE(eventually([&] { return untrusted.connection_count() == 2; }))
      << "the batch was not tried twice";
  ASSERT_TRUE(eventually([&] { return flush_ended(*telemetry); })) << "the flush never ended";
  EXPECT_EQ(untrusted.connection_count(), 2u);
  EXPECT_TRUE(untrusted.requests().empty());
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 0u);
}

TEST_F(TelemetryTest, AFullQueueDropsNewEventsAndOneFlushEmptiesIt) {
  server.on("/t", test::Reply{.status = 200});
  auto telemetry = make_for(server);
  {
    // Another flush is uploading: every flush started meanwhile ends at once.
    auto busy = telemetry->try_begin_flush();
    ASSERT_TRUE(busy.has_value());
    for (int i = 0; i < 205; ++i) track_event(telemetry, event(i));
    runtime.block_on(flush_telemetry(telemetry));
    settle();  // so have the flushes the events started
    EXPECT_EQ(get_telemetry_status(*telemetry).queued, kMaxQueuedEvents);
    EXPECT_TRUE(server.requests().empty());
  }
  track_event(telemetry, event(999));
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 4; }))
      << "the queue was not sent in four batches";
  ASSERT_TRUE(eventually([&] { return flush_ended(*telemetry); })) << "the flush never ended";
  std::vector<std::string> received;
  for (const auto& batch : batches(server)) {
    EXPECT_EQ(batch.size(), 50u);
    received.insert(received.end(), batch.begin(), batch.end());
  }
  EXPECT_THAT(received, ElementsAreArray(names_from(0, 200)));
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 0u);
}

// An event with a text longer than any the page sends is dropped as at a full queue, and never
// kept; 200 events each of whose texts is at its bound all fit.
TEST_F(TelemetryTest, AnEventPastItsBoundIsDroppedAndTwoHundredAtTheBoundAreQueued) {
  auto telemetry = make_for(server);
  const auto texts = [](std::size_t name, std::size_t status, std::size_t rule) {
    return TelemetryEvent{.name = std::string(name, 'n'),
                          .status = std::string(status, 's'),
                          .ruleId = std::string(rule, 'r')};
  };
  auto queued = [&] { return get_telemetry_status(*telemetry).queued; };
  // Another flush is uploading: the flushes the events start end at once.
  auto busy = telemetry->try_begin_flush();
  ASSERT_TRUE(busy.has_value());

  const std::size_t max = kMaxEventTextBytes;
  track_event(telemetry, texts(max + 1, 0, 0));
  track_event(telemetry, texts(1, 10 * 1024 * 1024, 0));
  track_event(telemetry, texts(1, 0, max + 1));
  EXPECT_EQ(queued(), 0u);
  for (std::size_t i = 0; i < kMaxQueuedEvents; ++i) {
    track_event(telemetry, texts(max, max, max));
    ASSERT_EQ(queued(), i + 1);
  }
  track_event(telemetry, texts(1, 1, 1));
  EXPECT_EQ(queued(), kMaxQueuedEvents);
  settle();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TelemetryTest, SwitchingOffClearsTheQueueAndOnNeedsAnEndpoint) {
  auto configured = make(settings(server.url("/t"), true));
  for (int i = 0; i < 5; ++i) track_event(configured, event(i));
  const TelemetryStatus off = set_telemetry_enabled(*configured, false);
  EXPECT_EQ(json::dump(json::write(off)),
            R"({"enabled":false,"configured":true,"queued":0,"sessionId":")" +
                configured->session_id() + R"("})");
  track_event(configured, event(5));
  EXPECT_EQ(get_telemetry_status(*configured).queued, 0u);
  EXPECT_TRUE(set_telemetry_enabled(*configured, true).enabled);
  track_event(configured, event(6));
  EXPECT_EQ(get_telemetry_status(*configured).queued, 1u);

  for (const std::string blank : {"", "  \t "}) {
    auto unconfigured = make(settings(blank, true));
    EXPECT_FALSE(get_telemetry_status(*unconfigured).enabled);
    const TelemetryStatus on = set_telemetry_enabled(*unconfigured, true);
    EXPECT_FALSE(on.enabled);
    EXPECT_FALSE(on.configured);
    track_event(unconfigured, event(0));
    EXPECT_EQ(get_telemetry_status(*unconfigured).queued, 0u);
  }
}

TEST_F(TelemetryTest, ThePeriodicFlushSendsWhatIsQueuedAndNothingWhenEmpty) {
  server.on("/t", test::Reply{.status = 200});
  auto telemetry = make_for(server);
  runtime.spawn(telemetry_loop(telemetry, clock, kMinFlushInterval));
  // Each tick is followed by the loop's next sleep: by then the flush of that tick has ended.
  std::size_t sleeps = 1;
  ASSERT_TRUE(clock->wait_for_sleeps(sleeps));
  auto tick = [&](std::chrono::milliseconds step) {
    clock->advance(step);
    return clock->wait_for_sleeps(++sleeps);
  };

  ASSERT_TRUE(tick(kMinFlushInterval));
  ASSERT_TRUE(tick(kMinFlushInterval));
  EXPECT_TRUE(server.requests().empty());

  for (int i = 0; i < 3; ++i) track_event(telemetry, event(i));
  clock->advance(kMinFlushInterval - 1ms);
  settle();
  EXPECT_EQ(clock->sleeps_begun(), sleeps) << "the loop sleeps the whole interval";
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 3u);
  ASSERT_TRUE(tick(1ms));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(batches(server)[0], ElementsAreArray(names_from(0, 3)));
  EXPECT_EQ(get_telemetry_status(*telemetry).queued, 0u);
}

TEST_F(TelemetryTest, TheFlushIntervalIsAtLeastFiveSeconds) {
  for (const auto& [configured, interval] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
           {0, 5}, {1, 5}, {4, 5}, {5, 5}, {6, 6}, {300, 300}}) {
    EXPECT_EQ(make(settings("https://x/", true, configured))->flush_interval().count(), interval)
        << configured;
  }
}

TEST(TelemetryEventReader, FollowsTheRecordRules) {
  struct Case {
    std::string json;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases{
      {R"({"name":"a","step":"verify","extra":{"x":1}})", std::nullopt},
      {R"({"name":"a","step":{"verify":null},"errorClass":null})", std::nullopt},
      {R"(["a",null,"ok",5,"tls","B"])", std::nullopt},
      {R"(["a",null])", "invalid length 2, expected struct TelemetryEvent with 6 elements"},
      {R"("a")", R"(invalid type: string "a", expected struct TelemetryEvent)"},
      {R"({"step":"verify"})", "missing field `name`"},
      {R"({"name":"a","step":"Verify"})",
       "unknown variant `Verify`, expected one of `welcome`, `env_check`, `install`, `configure`, "
       "`verify`, `diagnose`, `done`"},
      {R"({"name":"a","durationMs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","errorClass":"dns"})",
       "unknown variant `dns`, expected one of `auth`, `not_found`, `protocol_mismatch`, "
       "`rate_limited`, `server_error`, `network`, `timeout`, `tls`, `not_https`, "
       "`command_not_found`, `command_failed`, `unknown`"},
  };
  for (const Case& c : cases) {
    TelemetryEvent read;
    EXPECT_EQ(json::read_text(*json::parse(c.json), read), c.error) << c.json;
  }
  // A member given twice counts with its later value; the earlier one is not read.
  TelemetryEvent twice;
  EXPECT_EQ(json::read_text(
                *json::parse(R"({"name":"a","step":"Verify","name":"b","step":"verify"})"), twice),
            std::nullopt);
  EXPECT_EQ(twice, (TelemetryEvent{.name = "b", .step = WizardStep::Verify}));
  TelemetryEvent extra;
  ASSERT_FALSE(json::read_text(*json::parse(cases[0].json), extra));
  EXPECT_EQ(
      json::dump(json::write(extra)),
      R"({"name":"a","step":"verify","status":null,"durationMs":null,"errorClass":null,"ruleId":null})");
}

}  // namespace
}  // namespace qo::telemetry
