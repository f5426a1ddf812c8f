#include "app/dispatcher.h"

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/command_table.h"
#include "app/contexts.h"
#include "support/held_lock.h"
#include "support/patience.h"
#include "support/times_kept.h"

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using qo::testing::SameSizeSwap;
using qo::testing::swap_keeping_times;
using testing::Answer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempApp;

std::string thread_text() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

// Commands that exercise the machinery itself.
std::vector<Command> machinery_table() {
  return {
      sync_command(
          "join_texts",
          [](AppState&, std::string first, std::optional<std::string> second) {
            return json::Value{{"first", first},
                               {"second", second ? json::Value(*second) : nullptr}};
          },
          arg<std::string>("first"), optional_arg<std::string>("second")),
      sync_command(
          "two_numbers", [](AppState&, std::uint32_t, std::uint32_t) {}, arg<std::uint32_t>("a"),
          arg<std::uint32_t>("b")),
      sync_command("fails", [](AppState&) -> Status { return AppError::http(404, "https://x/"); }),
      sync_command("throws", [](AppState&) -> Status { throw std::runtime_error("boom"); }),
      async_command(
          "async_thread",
          [](AppState&, std::string text) -> Task<Result<std::string>> {
            co_return text + "@" + thread_text();
          },
          arg<std::string>("text")),
      async_command("async_fails",
                    [](AppState&) -> Task<Result<int>> { co_return AppError::other("no"); }),
  };
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { app.start(); }

  Answer call_machinery(const std::string& name, const json::Value& args) {
    Dispatcher dispatcher(app.state, table);
    return TempApp::call_on(dispatcher, name, args);
  }

  TempApp app;
  std::vector<Command> table = machinery_table();
};

TEST_F(DispatcherTest, NamesMatchExactlyOrAreNotFound) {
  for (const std::string name : {"Get_app_info", "GET_APP_INFO", "get_app_info ", " get_app_info",
                                 "get_app_inf", "", "plan_installer_runs"}) {
    const Answer answer = app.call(name);
    EXPECT_FALSE(answer.reply.ok) << name;
    EXPECT_EQ(answer.reply.value, json::Value("Command " + name + " not found"));
  }
  EXPECT_TRUE(app.call("get_app_info").reply.ok);
}

TEST_F(DispatcherTest, ArgumentRejectionsCarryTheReadersText) {
  struct Case {
    std::string command;
    json::Value args;
    std::string text;
  };
  const std::vector<Case> cases{
      {"open_external", json::Value::object(),
       "invalid args `url` for command `open_external`: command open_external missing required key "
       "url"},
      {"open_external",
       {{"url", 42}},
       "invalid args `url` for command `open_external`: invalid type: integer `42`, expected a "
       "string"},
      {"open_external",
       {{"url", nullptr}},
       "invalid args `url` for command `open_external`: invalid type: null, expected a string"},
      {"open_system_uri",
       {{"uri", "ms_store"}},
       "invalid args `uri` for command `open_system_uri`: unknown variant `ms_store`, expected "
       "`ms_store_codex_app` or `windows_region_settings`"},
      {"set_telemetry_enabled",
       {{"enabled", "yes"}},
       "invalid args `enabled` for command `set_telemetry_enabled`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"track_event",
       {{"event", {{"step", "verify"}}}},
       "invalid args `event` for command `track_event`: missing field `name`"},
      // An asynchronous command reads its arguments in its task; the text is the same.
      {"run_env_check",
       {{"id", "OS"}},
       "invalid args `id` for command `run_env_check`: unknown variant `OS`, expected one of `os`, "
       "`windows_terminal`, `node`, `npm`, `codex`, `claude_code`, `cc_switch`, `codex_app`, "
       "`env_vars`, `network_npm`, `network_gateway`, `network_github`"},
  };
  for (const Case& c : cases) {
    const Answer answer = app.call(c.command, c.args);
    EXPECT_FALSE(answer.reply.ok) << c.command;
    EXPECT_EQ(answer.reply.value, json::Value(c.text)) << c.command;
  }
  EXPECT_TRUE(app.opener->opened().empty());
}

TEST_F(DispatcherTest, ASecretInAWrongFieldDoesNotComeBack) {
  const std::string key = "sk-live0123456789abcdefABCDEF";
  for (const auto& [command, args] : std::vector<std::pair<std::string, json::Value>>{
           {"open_system_uri", {{"uri", key}}},
           {"set_telemetry_enabled", {{"enabled", "Bearer " + key}}},
           {"track_event", {{"event", {{"name", "x"}, {"durationMs", "api_key=" + key}}}}}}) {
    const Answer answer = app.call(command, args);
    ASSERT_FALSE(answer.reply.ok);
    const std::string text = answer.reply.value.get<std::string>();
    EXPECT_THAT(text, Not(HasSubstr("0123456789abcdef"))) << command;
    EXPECT_THAT(text, HasSubstr("[REDACTED]")) << command;
  }
}

TEST_F(DispatcherTest, OptionalArgumentsMayBeAbsentOrNull) {
  for (const json::Value& second : {json::Value(nullptr), json::Value("b")}) {
    const Answer answer = call_machinery("join_texts", {{"first", "a"}, {"second", second}});
    ASSERT_TRUE(answer.reply.ok);
    EXPECT_EQ(answer.reply.value, (json::Value{{"first", "a"}, {"second", second}}));
  }
  const Answer absent = call_machinery("join_texts", {{"first", "a"}, {"ignored", 1}});
  EXPECT_EQ(absent.reply.value, (json::Value{{"first", "a"}, {"second", nullptr}}));
  // A present optional argument is still read strictly.
  const Answer wrong = call_machinery("join_texts", {{"first", "a"}, {"second", 2}});
  EXPECT_EQ(wrong.reply.value,
            json::Value("invalid args `second` for command `join_texts`: invalid type: integer "
                        "`2`, expected a string"));
}

TEST_F(DispatcherTest, TheFirstUnreadableArgumentInDeclarationOrderIsReported) {
  const Answer both = call_machinery("two_numbers", {{"b", -1}});
  EXPECT_EQ(both.reply.value,
            json::Value("invalid args `a` for command `two_numbers`: command two_numbers missing "
                        "required key a"));
  const Answer second = call_machinery("two_numbers", {{"a", 1}, {"b", 4294967296}});
  EXPECT_EQ(second.reply.value,
            json::Value("invalid args `b` for command `two_numbers`: invalid value: integer "
                        "`4294967296`, expected u32"));
  const Answer ok = call_machinery("two_numbers", {{"a", 1}, {"b", 2}});
  EXPECT_TRUE(ok.reply.ok);
  EXPECT_EQ(ok.reply.value, json::Value(nullptr));
}

TEST_F(DispatcherTest, SyncCommandsAnswerOnTheCallingThreadAsyncOnesFromTheirTask) {
  const Answer sync = call_machinery("join_texts", {{"first", "a"}});
  EXPECT_TRUE(sync.before_return);
  EXPECT_EQ(sync.thread, std::this_thread::get_id());

  const Answer async = call_machinery("async_thread", {{"text", "t"}});
  ASSERT_TRUE(async.reply.ok);
  EXPECT_NE(async.thread, std::this_thread::get_id());
  EXPECT_NE(async.reply.value.get<std::string>(), "t@" + thread_text());

  const Answer rejected = call_machinery("async_thread", json::Value::object());
  EXPECT_FALSE(rejected.reply.ok);
  EXPECT_NE(rejected.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, ErrorsAnswerTheirRejectionObject) {
  const Answer sync = call_machinery("fails", json::Value::object());
  EXPECT_FALSE(sync.reply.ok);
  EXPECT_EQ(
      json::dump(sync.reply.value),
      R"({"code":"http","message":"http 404 from https://x/","params":{"status":"404","url":"https://x/"}})");
  const Answer async = call_machinery("async_fails", json::Value::object());
  EXPECT_EQ(json::dump(async.reply.value), R"({"code":"other","message":"no","params":{}})");
}

TEST_F(DispatcherTest, ABodyThatThrowsIsAnsweredAndTheDispatcherGoesOn) {
  const Answer thrown = call_machinery("throws", json::Value::object());
  EXPECT_FALSE(thrown.reply.ok);
  EXPECT_EQ(thrown.reply.value["code"], "other");
  EXPECT_EQ(thrown.reply.value["message"], "command throws failed: boom");
  EXPECT_TRUE(call_machinery("join_texts", {{"first", "a"}}).reply.ok);
}

constexpr std::string_view kLearned = "abcd efghijklmnop";

// What the program learned (here a variable named like a key) is masked in every refusal as it
// leaves: an error's message and params, a body's failure and the argument reader's text. An
// answer's value carries what it carries: the same text typed by the user comes back whole.
TEST(DispatcherSecrets, RefusalsAreMaskedOfWhatTheProgramHasLearnedValuesAreNot) {
  TempApp app;
  app.env->set("DEPLOY_TOKEN", std::string(kLearned));
  app.start();
  const std::string secret(kLearned);
  const std::vector<Command> table{
      sync_command("quote",
                   [](AppState&) -> Status {
                     return AppError::http(502, "https://relay/?said=" + std::string(kLearned));
                   }),
      async_command("quote_later",
                    [](AppState&) -> Task<Result<int>> {
                      co_return AppError::unsupported("no " + std::string(kLearned));
                    }),
      sync_command("throw",
                   [](AppState&) -> Status { throw std::runtime_error(std::string(kLearned)); }),
      sync_command(
          "echo", [](AppState&, std::uint32_t, std::string text) { return text; },
          arg<std::uint32_t>("n"), arg<std::string>("text")),
  };
  Dispatcher dispatcher(app.state, table);
  const auto call = [&](const std::string& name, const json::Value& args) {
    return TempApp::call_on(dispatcher, name, args).reply;
  };

  const InvokeReply quoted = call("quote", json::Value::object());
  EXPECT_EQ(json::dump(quoted.value),
            R"({"code":"http","message":"http 502 from https://relay/?said=[REDACTED]",)"
            R"("params":{"status":"502","url":"https://relay/?said=[REDACTED]"}})");
  const InvokeReply later = call("quote_later", json::Value::object());
  EXPECT_EQ(json::dump(later.value),
            R"({"code":"unsupported","message":"not supported on this platform: no [REDACTED]",)"
            R"("params":{"reason":"no [REDACTED]"}})");
  EXPECT_EQ(call("throw", json::Value::object()).value["message"],
            "command throw failed: [REDACTED]");
  const InvokeReply refused = call("echo", {{"n", secret}, {"text", secret}});
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.value.get<std::string>(), HasSubstr("[REDACTED]"));
  EXPECT_THAT(refused.value.get<std::string>(), Not(HasSubstr("efghij")));

  const InvokeReply echoed = call("echo", {{"n", 1}, {"text", secret}});
  ASSERT_TRUE(echoed.ok);
  EXPECT_EQ(echoed.value, json::Value(secret));
}

// While what the machine stores is being read, a command waits for the reading: even a refusal
// that quotes a stored secret ("Command S not found") leaves masked of it, and commands run in the
// order they came once the reading is in.
TEST(DispatcherSecrets, CommandsWaitForTheReadingOfTheMachineAndLeaveMaskedOfWhatItLearned) {
  TempApp app;
  app.start();
  const std::string stored = "Kx93mQ7wPa'Zr7tWq4";
  LearnedSecrets::Reading reading = app.state->secrets->begin_reading();
  std::mutex mutex;
  std::vector<std::string> answered;
  std::promise<void> both;
  // The page's thread hands both over and goes on: neither waits on it for the reading.
  std::promise<void> handed_over;
  std::thread page([&] {
    app.dispatcher->invoke(stored, json::Value::object(), [&](InvokeReply reply) {
      std::lock_guard lock(mutex);
      answered.push_back(reply.value.get<std::string>());
    });
    app.dispatcher->invoke("get_app_info", json::Value::object(), [&](InvokeReply reply) {
      {
        std::lock_guard lock(mutex);
        answered.push_back(reply.ok ? "info" : "refused");
      }
      both.set_value();
    });
    handed_over.set_value();
  });
  const bool returned =
      handed_over.get_future().wait_for(qo::testing::kPatience) == std::future_status::ready;
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(answered.empty()) << "a command ran before the reading was in";
  }
  KnownSecrets learned;
  learned.add_password(stored);
  app.state->secrets->learn(learned);
  reading.end();  // lets a command held on the page's thread go too
  page.join();
  ASSERT_TRUE(returned) << "invoke waited on the page's thread for the reading";
  ASSERT_EQ(both.get_future().wait_for(qo::testing::kPatience), std::future_status::ready)
      << "the commands never answered once the reading was in";
  std::lock_guard lock(mutex);
  EXPECT_EQ(answered, (std::vector<std::string>{"Command [REDACTED] not found", "info"}));
}

// A config.toml put in place of the old one with the same size and its modification time put
// back (a copy that keeps times, a sync tool), renamed over it or written in place, is learned
// before the next command all the same.
TEST(DispatcherSecrets, ConfigTomlSwappedForOneOfTheSameSizeAndTimesIsLearned) {
  for (const auto swap : {SameSizeSwap::RenamedOver, SameSizeSwap::WrittenInPlace}) {
    SCOPED_TRACE(swap == SameSizeSwap::RenamedOver ? "renamed over" : "written in place");
    TempApp app;
    const std::string first = "first-Kx93mQ7wPa";
    const std::string later = "later-Zr7tWq4vL8";
    const fs::path config =
        app.root.write(".codex/config.toml", "experimental_bearer_token = \"" + first + "\"\n");
    app.start();
    EXPECT_EQ(app.call(first).reply.value, "Command [REDACTED] not found");
    swap_keeping_times(config, "experimental_bearer_token = \"" + later + "\"\n", swap);
    EXPECT_EQ(app.call(later).reply.value, "Command [REDACTED] not found");
  }
}

// A file a tool rewrites while a command runs (same size, its times put back) is learned before
// the command's answer leaves: the answer is masked of what the file holds now.
TEST(DispatcherSecrets, ConfigTomlRewrittenWhileACommandRunsIsLearnedBeforeItsAnswer) {
  TempApp app;
  const std::string later = "later-Zr7tWq4vL8";
  const fs::path config =
      app.root.write(".codex/config.toml", "experimental_bearer_token = \"first-Kx93mQ7wPa\"\n");
  app.start();
  const std::vector<Command> table{
      sync_command("rewrite_and_quote",
                   [&](AppState&) -> Status {
                     swap_keeping_times(config, "experimental_bearer_token = \"" + later + "\"\n",
                                        SameSizeSwap::WrittenInPlace);
                     return AppError::other("the tool printed " + later);
                   }),
  };
  Dispatcher dispatcher(app.state, table);
  const InvokeReply answer =
      TempApp::call_on(dispatcher, "rewrite_and_quote", json::Value::object()).reply;
  EXPECT_EQ(answer.value["message"], "the tool printed [REDACTED]");
}

// A config.toml past the bound is not read at the start: a sparse file of a gigabyte holds no
// command back while it would be read, and what stands in it is not learned.
TEST(DispatcherSecrets, ConfigTomlPastTheBoundIsNotReadAtTheStart) {
  TempApp app;
  const std::string first = "first-Kx93mQ7wPa";
  app.root.write(".codex/config.toml", "experimental_bearer_token = \"" + first + "\"\n");
  std::filesystem::resize_file(app.root.path() / ".codex/config.toml", std::uintmax_t{1} << 30);
  app.start();
  EXPECT_EQ(app.call(first).reply.value, "Command " + first + " not found");
}

// What config.toml holds is learned at the start, and again before the first command after the
// file changed, whichever command then shows it.
TEST(DispatcherSecrets, ConfigTomlIsLearnedAtTheStartAndAgainOnceItChanged) {
  TempApp app;
  const std::string first = "first-Kx93mQ7wPa";
  const std::string later = "later-Zr7tWq4vL8";
  app.root.write(".codex/config.toml", "experimental_bearer_token = \"" + first + "\"\n");
  app.start();
  EXPECT_EQ(app.call(first).reply.value, "Command [REDACTED] not found");
  EXPECT_EQ(app.call(later).reply.value, "Command " + later + " not found");
  // UTF-16, as a shell's redirection writes it, with the new credential.
  std::string utf16 = "\xFF\xFE";
  for (char c : "experimental_bearer_token = \"" + later + "\"\n") utf16 += {c, '\0'};
  app.root.write(".codex/config.toml", utf16);
  EXPECT_EQ(app.call(later).reply.value, "Command [REDACTED] not found");
  EXPECT_EQ(app.call(first).reply.value, "Command [REDACTED] not found");
}

TEST(CommandTable, NamesAreUniqueAndCommandsRunInTheirModes) {
  std::set<std::string_view> names;
  for (const Command& command : command_table()) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
  }
  const std::map<std::string_view, Mode> expected{
      {"get_app_info", Mode::Sync},
      {"get_app_config", Mode::Sync},
      {"track_event", Mode::Sync},
      {"set_telemetry_enabled", Mode::Sync},
      {"get_telemetry_status", Mode::Sync},
      {"run_env_checks", Mode::Async},
      {"run_env_check", Mode::Async},
      {"probe_mirrors", Mode::Async},
      {"plan_path_repair", Mode::Async},
      {"apply_path_repair", Mode::Async},
      {"plan_env_cleanup", Mode::Async},
      {"apply_env_cleanup", Mode::Async},
      // Its rules may read ~/.npmrc, a read that may never end: the body waits on the blocking
      // pool, holding neither the UI thread nor the queue of the commands below.
      {"diagnose", Mode::Async},
      // Synchronous commands whose body waits for the desktop's handler or the disk off the UI
      // thread.
      {"open_external", Mode::Blocking},
      {"open_system_uri", Mode::Blocking},
      {"codex_config_status", Mode::Blocking},
      {"apply_codex_config", Mode::Blocking},
      {"restore_codex_config", Mode::Blocking},
      {"build_diagnostic_report", Mode::Blocking},
      {"plan_installer_run", Mode::Blocking},
      {"open_downloaded_file", Mode::Blocking},
      {"cancel_download", Mode::Sync},
  };
  for (const auto& [name, mode] : expected) {
    const auto found = std::find_if(command_table().begin(), command_table().end(),
                                    [name = name](const Command& c) { return c.name == name; });
    ASSERT_NE(found, command_table().end()) << name;
    EXPECT_EQ(found->mode, mode) << name;
  }
}

// Blocking commands that touch the same thing share a queue: the links reach the desktop's handler
// in order, and one edit of config.toml never meets another. Reading config.toml has its own
// queue, so a read never waits behind an edit that waits for another program's lock.
TEST(CommandTable, BlockingCommandsQueueByWhatTheyTouch) {
  const std::map<std::string_view, BlockingQueue> expected{
      {"open_external", BlockingQueue::Desktop},
      {"open_system_uri", BlockingQueue::Desktop},
      {"open_cc_switch_import", BlockingQueue::Desktop},
      {"open_downloaded_file", BlockingQueue::Desktop},
      {"apply_codex_config", BlockingQueue::CodexConfigEdits},
      {"restore_codex_config", BlockingQueue::CodexConfigEdits},
      {"codex_config_status", BlockingQueue::CodexConfigReads},
      {"plan_installer_run", BlockingQueue::Downloads},
      {"build_diagnostic_report", BlockingQueue::Report},
  };
  for (const Command& command : command_table()) {
    if (command.mode != Mode::Blocking) continue;
    const auto queue = expected.find(command.name);
    ASSERT_NE(queue, expected.end()) << command.name;
    EXPECT_EQ(command.queue, queue->second) << command.name;
  }
}

}  // namespace
}  // namespace qo::app

namespace qo::app {
namespace {

// The bodies of the environment checks and repairs are reached with their own context.
TEST(CommandTable, ReachesTheCheckAndRepairBodies) {
  testing::TempApp app;
  app.start();
  const auto os = app.call("run_env_check", {{"id", "os"}});
  ASSERT_TRUE(os.reply.ok) << json::dump(os.reply.value);
  EXPECT_EQ(os.reply.value["id"], "os");

  const std::string dir = (app.root.path() / "tools" / "bin").string();
  std::filesystem::create_directories(dir);
  const auto plan = app.call("plan_path_repair", {{"dir", dir}});
  ASSERT_TRUE(plan.reply.ok) << json::dump(plan.reply.value);
  EXPECT_EQ(plan.reply.value["dir"], dir);
  EXPECT_EQ(plan.reply.value["platform"], "windows");

  const auto names = app.call("plan_env_cleanup", {{"names", "OPENAI_API_KEY"}});
  EXPECT_EQ(names.reply.value,
            json::Value("invalid args `names` for command `plan_env_cleanup`: invalid type: string "
                        "\"OPENAI_API_KEY\", expected a sequence"));
  const auto apply = app.call("apply_path_repair", {{"plan", {{"dir", dir}}}});
  EXPECT_EQ(apply.reply.value,
            json::Value("invalid args `plan` for command `apply_path_repair`: missing field "
                        "`platform`"));
}

// A subsystem's body as a table line names it: its contexts first, made from the state by type,
// then the command's arguments.
Task<Result<std::string>> describe_machine(checks::CheckContext checks, EventEmitter& events,
                                           std::string tag) {
  events.emit("test://described", tag);
  const bool whole = checks.registry && checks.folders && checks.files && checks.env &&
                     checks.runner && checks.http;
  co_return tag + (whole ? ": whole machine" : ": part of the machine");
}

TEST(CommandTable, AOneLineCommandReachesItsBodyWithItsContexts) {
  testing::TempApp app;
  app.start();
  const std::vector<Command> table{
      async_command("describe_machine", describe_machine, arg<std::string>("tag")),
  };
  Dispatcher dispatcher(app.state, table);
  const auto answer = testing::TempApp::call_on(dispatcher, "describe_machine", {{"tag", "t1"}});
  ASSERT_TRUE(answer.reply.ok) << json::dump(answer.reply.value);
  EXPECT_EQ(answer.reply.value, "t1: whole machine");
  const auto events = app.events.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), std::make_pair(std::string("test://described"), json::Value("t1")));
}

// The registry held by another process while a clean-up waits for it to change the store: the
// window's thread reads the registry without waiting behind the clean-up, so get_app_info answers
// at once, and a check reads the registry as it stands; the clean-up lands once the store is let
// go.
TEST(RegistryHeldElsewhere, ReadersAnswerWhileACleanUpWaitsForTheStore) {
  qo::testing::RecordedLockWait wait;
  testing::TempApp app;
  const std::filesystem::path file = app.root.path() / "registry.json";
  app.registry = std::make_shared<platform::JsonRegistryStore>(file, platform::host_files(), &wait);
  const auto seed = [&](std::string_view key, std::string_view name, std::string_view value) {
    ASSERT_TRUE(app.registry
                    ->write_value(platform::RegistryRoot::CurrentUser, key, name,
                                  platform::RegistryValue::string(std::string(value)))
                    .ok());
  };
  seed("Software\\quorvalent\\Quorvalent Onboarding", "Installer Language", "2052");
  seed("Environment", "OPENAI_API_KEY", "sk-user-0123456789");
  app.start();
  const Answer plan = app.call("plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}});
  ASSERT_TRUE(plan.reply.ok) << json::dump(plan.reply.value);
  ASSERT_EQ(plan.reply.value["items"].size(), 1u) << json::dump(plan.reply.value);

  qo::testing::HeldLock other(file.string() + ".lock");
  ASSERT_TRUE(other.held());
  auto cleanup = std::async(std::launch::async, [&] {
    return app.call("apply_env_cleanup", {{"plan", plan.reply.value}});
  });
  wait.wait_until_waiting();

  const Answer info = app.call("get_app_info");
  EXPECT_TRUE(info.before_return);
  EXPECT_TRUE(info.reply.ok) << json::dump(info.reply.value);
  EXPECT_EQ(info.reply.value["localeHint"], "zh-CN");
  const Answer check = app.call("run_env_check", {{"id", "env_vars"}});
  EXPECT_TRUE(check.reply.ok) << json::dump(check.reply.value);
  EXPECT_EQ(check.reply.value["code"], "env_vars.conflicts");
  EXPECT_EQ(check.reply.value["details"],
            json::Value::array({"OPENAI_API_KEY \u2190 HKCU\\Environment"}));
  EXPECT_FALSE(wait.over()) << "the clean-up gave up before the readers answered";

  other.release();
  const Answer done = cleanup.get();
  ASSERT_TRUE(done.reply.ok) << json::dump(done.reply.value);
  EXPECT_EQ(done.reply.value["removed"],
            json::Value::array({"OPENAI_API_KEY \u2190 HKCU\\Environment"}));
  auto left = app.registry->read_value(platform::RegistryRoot::CurrentUser, "Environment",
                                       "OPENAI_API_KEY");
  ASSERT_TRUE(left.ok());
  EXPECT_FALSE(left->has_value());
}

}  // namespace
}  // namespace qo::app
