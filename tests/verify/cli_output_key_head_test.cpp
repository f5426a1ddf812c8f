// A tool that prints its key, or the first characters of it: the verify result and the diagnostic
// report show them masked.
#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "support/scratch_folder.h"
#include "verify/diagnostic_report.h"
#include "verify/verify_setup.h"

namespace qo::verify {
namespace {

class CliOutputKeyHead : public ::testing::Test {
 protected:
  CliOutputKeyHead() {
    (void)registry.write_value(
        platform::RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "Path",
        platform::RegistryValue::string(scratch.path().string() + ":/usr/bin:/bin"));
    files.put_executable(scratch.path() / "codex");
  }

  // The tool printing `output` and failing, checked with `key` known.
  CliCheck check_printing(const std::string& output, const std::string& key) {
    runner.on((scratch.path() / "codex").string(), process::ScriptedRun::prints(output, 1));
    VerifyContext ctx{.runtime = runtime,
                      .config = checks::testing::shipped_config(),
                      .registry = registry,
                      .folders = folders,
                      .files = files,
                      .env = env,
                      .gateway_client = *client,
                      .runner = runner,
                      .clock = clock,
                      .scan_terminals = [] { return std::vector<TerminalProcess>{}; }};
    ctx.secrets.add_key(key);
    return checks::testing::block(runtime, run_cli_check(ctx, config::ToolKind::Codex));
  }

  qo::testing::ScratchFolder scratch;
  platform::JsonRegistryStore registry{scratch.path() / "registry.json"};
  platform::FixedKnownFolders folders = platform::FixedKnownFolders::under(scratch.path());
  platform::MemoryFiles files;
  platform::ManualClock clock;
  platform::MemoryEnvironment env;
  std::shared_ptr<net::HttpClient> client =
      net::gateway_client_builder()
          .build(test::trusting_environment(), *qo::platform::host_files())
          .value();
  process::ScriptedRunner runner;
  Runtime runtime{2, 4};
};

TEST_F(CliOutputKeyHead, TheKeyOrItsHeadIsMaskedInTheOutputTail) {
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
  for (const Case& c : cases) {
    EXPECT_EQ(check_printing(c.output, c.key).outputTail, c.tail) << c.output;
  }
}

TEST_F(CliOutputKeyHead, TheReportMasksTheHeadOfAKey) {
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
