#include "platform/environment.h"

#include <map>

#include <gtest/gtest.h>

#include "core/runtime.h"
#include "process/run_command.h"

namespace qo::platform {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

TEST(MemoryEnvironmentTest, KeepsFirstSetOrderAndHidesWhatIsNotText) {
  MemoryEnvironment env{{"B", "1"}, {"A", "2"}};
  env.set("C", std::string("\xff", 1));
  env.set("B", "3");  // keeps its place
  env.set("\xfe", "name not text");
  env.set("D", std::optional<std::string>());
  EXPECT_EQ(env.get("B"), "3");
  EXPECT_EQ(env.get("C"), std::nullopt);
  EXPECT_EQ(env.get("b"), std::nullopt) << "names are exact";
  EXPECT_EQ(env.list(), (Vars{{"B", "3"}, {"A", "2"}}));
  EXPECT_EQ(env.raw(), (std::vector<std::string>{"B=3", "A=2", "C=\xff", "\xfe=name not text"}));
  env.unset("B");
  env.set("A", std::optional<std::string>());
  EXPECT_EQ(env.raw(), (std::vector<std::string>{"C=\xff", "\xfe=name not text"}));
}

// The host's environment is read in a program of its own, started with an environment the test
// chooses: this process's own stays as it is. Gives what the probe printed.
std::string run_probe(std::vector<std::string> args, std::map<std::string, std::string> env) {
  process::CommandSpec probe(QO_ENVIRONMENT_PROBE, std::move(args));
  probe.env = std::move(env);
  probe.clear_env = true;
  Runtime rt(1, 1);
  auto out = rt.block_on(process::run_command(rt, probe, nullptr, host_environment()));
  if (!out.ok()) return "run failed: " + out.error().message();
  if (out->exitCode != 0)
    return "exit " + std::to_string(out->exitCode.value_or(-1)) + ": " + out->stderr;
  return out->stdout;
}

TEST(HostEnvironmentTest, ReadsTheProcessEnvironment) {
  EXPECT_EQ(run_probe({"GOOD", "BAD", "EMPTY", "MISSING", "good"},
                      {{"BAD", "caf\xe9"}, {"EMPTY", ""}, {"GOOD", "ok"}, {"\xc3name", "v"}}),
            "get GOOD=ok\n"
            "get BAD unset\n"
            "get EMPTY=\n"
            "get MISSING unset\n"
            "get good unset\n"
            "list EMPTY=\n"
            "list GOOD=ok\n"
            "raw BAD=caf\\xe9\n"
            "raw EMPTY=\n"
            "raw GOOD=ok\n"
            "raw \\xc3name=v\n");
}

TEST(HostEnvironmentTest, VariablesSetForOwnHelpersReachNoChild) {
  // One the user already set stays as it was and is passed on; one the process sets for its own
  // helpers is readable by name but left out of the lists and of what a started program inherits.
  EXPECT_EQ(run_probe({"+USERSET=ours", "+OURS=ours", "USERSET", "OURS", "@child"},
                      {{"USERSET", "user"}}),
            "get USERSET=user\n"
            "get OURS=ours\n"
            "list USERSET=user\n"
            "raw USERSET=user\n"
            "child USERSET=user\n");
}

}  // namespace
}  // namespace qo::platform
