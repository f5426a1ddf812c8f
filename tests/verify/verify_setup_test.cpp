// Verifying a tool in-process with the tool's run scripted: the failures turned into symptoms, the
// output tail, a run past its time limit, and a terminal scan that fails. Real runs of a tool are
// in the verify driver's tests.
#include "verify/verify_setup.h"

#include <mutex>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "core/logging.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "process/fresh_env.h"
#include "support/scratch_folder.h"
#include "verify/diagnostic_report.h"

namespace qo::verify {
namespace {

using ::testing::HasSubstr;

TEST(VerificationSymptoms, FollowTheToolThenTheGatewayClass) {
  const CliCheck found_ok{.ok = true};
  const auto gateway = [](std::optional<ErrorClass> error_class, std::optional<uint16_t> status) {
    return gateway::GatewayCheck{.ok = false, .httpStatus = status, .errorClass = error_class};
  };
  const std::string base = "  https://user:hunter22@gw.example/v1 ";
  const std::string target = "https://[REDACTED]@gw.example/v1";
  const auto claude = ToolKind::ClaudeCode;
  struct Case {
    std::string what;
    CliCheck cli;
    std::optional<gateway::GatewayCheck> gateway;
    std::vector<Symptom> symptoms;
  };
  const std::vector<Case> cases{
      {"all well", found_ok, gateway::GatewayCheck{.ok = true, .httpStatus = 200}, {}},
      {"no probe", found_ok, std::nullopt, {}},
      {"not found",
       {.errorClass = ErrorClass::CommandNotFound},
       {},
       {symptom::CommandNotFound{claude}}},
      {"failed",
       {.outputTail = "boom", .errorClass = ErrorClass::CommandFailed},
       {},
       {symptom::CommandFailed{claude, "boom"}}},
      {"timed out: a failed command",
       {.outputTail = "slow", .errorClass = ErrorClass::Timeout},
       {},
       {symptom::CommandFailed{claude, "slow"}}},
      {"failed silently",
       {.errorClass = ErrorClass::CommandFailed},
       {},
       {symptom::CommandFailed{claude, ""}}},
      {"no tool settings", {.errorClass = ErrorClass::Unknown}, {}, {}},
      {"401", found_ok, gateway(ErrorClass::Auth, 401), {symptom::HttpStatus{401, claude}}},
      {"protocol with status",
       found_ok,
       gateway(ErrorClass::ProtocolMismatch, 400),
       {symptom::ProtocolMismatch{claude}}},
      {"tls", found_ok, gateway(ErrorClass::Tls, std::nullopt), {symptom::NetworkError{target}}},
      {"network",
       found_ok,
       gateway(ErrorClass::Network, std::nullopt),
       {symptom::NetworkError{target}}},
      {"408", found_ok, gateway(ErrorClass::Timeout, 408), {symptom::HttpStatus{408, claude}}},
      {"time-out",
       found_ok,
       gateway(ErrorClass::Timeout, std::nullopt),
       {symptom::Timeout{target}}},
      {"refused plain http", found_ok, gateway(ErrorClass::NotHttps, std::nullopt), {}},
      {"no class, a status",
       found_ok,
       gateway(std::nullopt, 302),
       {symptom::HttpStatus{302, claude}}},
      {"both, tool first",
       {.errorClass = ErrorClass::CommandNotFound},
       gateway(ErrorClass::ServerError, 503),
       {symptom::CommandNotFound{claude}, symptom::HttpStatus{503, claude}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verification_symptoms(claude, c.cli, c.gateway, base, SecretMask()), c.symptoms)
        << c.what;
  }
}

// The address a symptom names passes the whole mask: a secret the program learned elsewhere (a
// token in the address's path) is masked as well as its login.
TEST(VerificationSymptoms, NameTheTargetMaskedOfWhatTheProgramLearned) {
  auto learned = std::make_shared<LearnedSecrets>();
  KnownSecrets stored;
  stored.add_password("pathTok-4Kq9Zr2Wx");
  learned->learn(stored);
  const std::string base = "https://user:hunter22@gw.example/k/pathTok-4Kq9Zr2Wx/v1";
  const std::string target = "https://[REDACTED]@gw.example/k/[REDACTED]/v1";
  const auto failed = [](ErrorClass error_class) {
    return gateway::GatewayCheck{.ok = false, .errorClass = error_class};
  };
  const auto symptoms = [&](ErrorClass error_class) {
    return verification_symptoms(ToolKind::Codex, CliCheck{.ok = true}, failed(error_class), base,
                                 SecretMask(learned));
  };
  EXPECT_EQ(symptoms(ErrorClass::Network), std::vector<Symptom>{symptom::NetworkError{target}});
  EXPECT_EQ(symptoms(ErrorClass::Timeout), std::vector<Symptom>{symptom::Timeout{target}});
}

TEST(CliOutputTail, KeepsTheLastFiveLinesStdoutFirstAndNothingForBlankOutput) {
  struct Case {
    std::string out;
    std::string err;
    std::optional<std::string> tail;
  };
  const std::vector<Case> cases{
      {"1\n2\n3\n4\n5\n6\n7\nBearer abcdefghij0123\n", "401\n", "5\n6\n7\n[REDACTED]\n401"},
      {"out\n \n\n", "\n err\r\n", "out\n\n err"},
      {"", "only err\n", "only err"},
      {" \n", "\t\n", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli_output_tail({.stdout = c.out, .stderr = c.err}, KnownSecrets{}), c.tail)
        << c.out << c.err;
  }
}

class VerifySetupTest : public ::testing::Test {
 protected:
  VerifySetupTest() {
    (void)registry->write_value(
        platform::RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "Path",
        platform::RegistryValue::string(scratch.path().string() + "/fresh" + ":/usr/bin:/bin"));
  }

  VerifyResult verify(VerifyContext ctx, VerifyRequest request) {
    return checks::testing::block(runtime, verify_setup(std::move(ctx), std::move(request)));
  }
  VerifyContext context() {
    return {.runtime = runtime,
            .config = checks::testing::shipped_config(),
            .registry = registry,
            .folders = folders,
            .files = files,
            .env = env,
            .gateway_client = *client,
            .runner = runner,
            .clock = clock,
            .scan_terminals = [] { return std::vector<TerminalProcess>{}; },
            .learned = learned};
  }

  // A program the lookup finds: a file of the files in memory that may be executed.
  std::filesystem::path program(const std::string& name) {
    const auto path = scratch.path() / name;
    files.put_executable(path);
    return path;
  }

  qo::testing::ScratchFolder scratch;
  std::shared_ptr<platform::JsonRegistryStore> registry =
      std::make_shared<platform::JsonRegistryStore>(scratch.path() / "registry.json");
  platform::FixedKnownFolders folders = platform::FixedKnownFolders::under(scratch.path());
  platform::MemoryFiles files;
  platform::ManualClock clock;
  platform::MemoryEnvironment env;
  std::shared_ptr<net::HttpClient> client =
      net::gateway_client_builder()
          .build(test::trusting_environment(), *qo::platform::host_files())
          .value();
  process::ScriptedRunner runner;
  std::shared_ptr<LearnedSecrets> learned = std::make_shared<LearnedSecrets>();
  Runtime runtime{4, 8};
};

TEST_F(VerifySetupTest, ARunPastItsLimitIsATimeOutWithItsOutput) {
  const auto codex = program("fresh/codex");
  process::ScriptedRun slow;
  slow.lines = {{process::StreamKind::Stdout, "starting codex"}};
  slow.end = process::ScriptedEnd::TimesOut;
  runner.on(codex.string(), slow);
  auto ctx = context();
  ctx.cli_limit = std::chrono::milliseconds(500);
  const VerifyResult result = verify(std::move(ctx), {.tool = ToolKind::Codex});
  EXPECT_EQ(result.cli, (CliCheck{.path = codex.string(),
                                  .outputTail = "starting codex",
                                  .errorClass = ErrorClass::Timeout}));
  EXPECT_FALSE(result.ok);
  // Run as a terminal opened now would run it: the new session's environment only, and the limit.
  const auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].timeout, std::chrono::milliseconds(500));
  ASSERT_NE(calls[0].whole_env, nullptr);
  EXPECT_TRUE(calls[0].env.empty());
  EXPECT_EQ(process::env_get(*calls[0].whole_env, "PATH"),
            scratch.path().string() + "/fresh:/usr/bin:/bin");
  EXPECT_THAT(calls[0].args, ::testing::ElementsAre("--version"));
}

TEST_F(VerifySetupTest, AFailingTerminalScanIsLoggedAndLeavesTheRestAsItWas) {
  const auto codex = program("fresh/codex");
  runner.on(codex.string(), process::ScriptedRun::prints("codex 1.0.0"));
  std::vector<log::LogRecord> records;
  std::mutex mutex;
  const auto id = log::add_log_listener([&](const log::LogRecord& record) {
    std::lock_guard lock(mutex);
    records.push_back(record);
  });
  auto ctx = context();
  ctx.scan_terminals = []() -> std::vector<TerminalProcess> {
    throw std::runtime_error("snapshot refused");
  };
  const VerifyResult result = verify(std::move(ctx), {.tool = ToolKind::Codex});
  log::remove_log_listener(id);
  EXPECT_TRUE(result.runningTerminals.empty());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.cli.version, "1.0.0");
  std::lock_guard lock(mutex);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "verify: terminal scan panicked: snapshot refused");
  EXPECT_EQ(records[0].level, 4);
}

// A tool that prints its key, or the first characters of it: the verify result and the diagnostic
// report show them masked.
TEST_F(VerifySetupTest, TheKeyOrItsHeadIsMaskedInTheOutputTail) {
  struct Case {
    std::string key;
    std::string output;
    std::string tail;
  };
  const std::string key = "gw-Qk+Zr8TailPartialAbCdEfGhIjKl";
  // A vendor key with a "+": the generic redaction alone would stop at the "+".
  const std::string vendor_key = "sk-AAAAAAAAAAAA+BBBBBBB";
  const std::vector<Case> cases{
      {key, "starting\nkey starts with " + key.substr(0, 20) + "\n",
       "starting\nkey starts with [REDACTED]"},
      {vendor_key, "using " + vendor_key + "\n", "using [REDACTED]"},
  };
  const auto codex = program("fresh/codex");
  for (const Case& c : cases) {
    runner.on(codex.string(), process::ScriptedRun::prints(c.output, 1));
    VerifyContext ctx = context();
    ctx.secrets.own().add_key(c.key);
    const CliCheck cli =
        checks::testing::block(runtime, run_cli_check(ctx, config::ToolKind::Codex));
    EXPECT_EQ(cli.outputTail, c.tail) << c.output;
  }
}

TEST_F(VerifySetupTest, TheReportMasksTheHeadOfAKey) {
  const std::string key = "gw-Qk+Zr8TailPartialAbCdEfGhIjKl";
  KnownSecrets secrets;
  secrets.add_key(key);
  const VerifyResult verified{.tool = config::ToolKind::Codex,
                              .cli = {.outputTail = "key starts with " + key.substr(0, 20)}};
  const DiagnosticReport report = render_diagnostic_report(
      {}, checks::testing::shipped_config(), nullptr, {}, {verified},
      {.home = std::nullopt, .now = {}, .files = files, .secrets = secrets});
  EXPECT_NE(report.markdown.find("- cli output (redacted): key starts with [REDACTED]\n"),
            std::string::npos)
      << report.markdown;
}

}  // namespace
}  // namespace qo::verify
