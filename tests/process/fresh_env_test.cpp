#include "process/fresh_env.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "core/runtime.h"
#include "platform/environment.h"
#include "process/run_command.h"
#include "support/growth_timing.h"
#include "support/scratch_folder.h"

namespace qo::process {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using qo::testing::ScratchFolder;

constexpr char kSep = kPathListSeparator;

class FreshEnvTest : public ::testing::Test {
 protected:
  void machine(const std::string& name, RegistryValue value) {
    ASSERT_TRUE(
        store_
            .write_value(RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, name, value)
            .ok());
  }
  void user(const std::string& name, RegistryValue value) {
    ASSERT_TRUE(
        store_.write_value(RegistryRoot::CurrentUser, platform::kUserEnvironmentKey, name, value)
            .ok());
  }
  EnvMap fresh() {
    auto env = fresh_session_env(store_, own_);
    EXPECT_TRUE(env.ok()) << env.error().message();
    return env.ok() ? *env : EnvMap{};
  }
  static std::string sz(std::string_view a, std::string_view b) {
    return std::string(a) + kSep + std::string(b);
  }

  ScratchFolder scratch_;
  platform::JsonRegistryStore store_{scratch_.path() / "registry.json"};
  // The program's own environment.
  platform::MemoryEnvironment own_;
};

TEST_F(FreshEnvTest, PathIsTheMachinePartThenTheUserPart) {
  machine("Path", RegistryValue::expand_string(sz("/m1", "/m2") + kSep));
  user("PATH", RegistryValue::expand_string(kSep + std::string("/u1")));
  EXPECT_EQ(fresh()["PATH"], sz(sz("/m1", "/m2"), "/u1"));

  ASSERT_TRUE(store_.delete_value(RegistryRoot::CurrentUser, "Environment", "path").ok());
  EXPECT_EQ(fresh()["PATH"], sz("/m1", "/m2"));

  ASSERT_TRUE(
      store_.delete_value(RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "Path")
          .ok());
  machine("Other", RegistryValue::string("x"));
  auto env = fresh();
  EXPECT_EQ(env["PATH"], "");
  EXPECT_EQ(env.count("Path"), 0u);
}

TEST_F(FreshEnvTest, UserValuesReplaceMachineValuesUnderTheMachineName) {
  machine("TEMP", RegistryValue::expand_string("/machine/tmp"));
  machine("Counter", RegistryValue::dword(3));
  user("Temp", RegistryValue::string("/user/tmp"));
  user("Lines", RegistryValue::multi_string({"a", "b"}));
  auto env = fresh();
  EXPECT_EQ(env["TEMP"], "/user/tmp");
  EXPECT_EQ(env.count("Temp"), 0u);
  EXPECT_EQ(env.count("Counter"), 0u) << "numbers are not environment text";
  EXPECT_EQ(env["Lines"], "a\nb");
}

TEST_F(FreshEnvTest, PerSessionVariablesComeFromTheProgramsEnvironment) {
  own_.set("USERPROFILE", "/home/someone");
  own_.set("HOME", "/home/someone");
  own_.set("LANG", "zh_CN.UTF-8");
  own_.set("QO_NOT_PER_SESSION", "x");
  machine("Path", RegistryValue::expand_string("/usr/bin"));
  machine("LANG", RegistryValue::string("en_US.UTF-8"));
  user("Path", RegistryValue::expand_string("%USERPROFILE%/bin"));
  auto env = fresh();
  EXPECT_EQ(env["USERPROFILE"], "/home/someone");
  EXPECT_EQ(env["HOME"], "/home/someone");
  EXPECT_EQ(env["LANG"], "en_US.UTF-8") << "the registry's value wins";
  EXPECT_EQ(env["PATH"], sz("/usr/bin", "/home/someone/bin"));
  EXPECT_EQ(env.count("QO_NOT_PER_SESSION"), 0u);
}

TEST_F(FreshEnvTest, ExpansionFollowsReferencesForTwoPasses) {
  own_.set("QO_PROCESS_ONLY", "from-process");
  machine("Path", RegistryValue::expand_string("/p"));
  machine("ProgramFiles", RegistryValue::string("/opt/programs"));
  machine("TOOLS", RegistryValue::expand_string("%ProgramFiles%/tools"));
  user("Path", RegistryValue::expand_string("%TOOLS%/bin"));
  machine("E", RegistryValue::string("%A%"));
  machine("A", RegistryValue::string("%B%"));
  machine("B", RegistryValue::string("%C%"));
  machine("C", RegistryValue::string("%D%"));
  machine("D", RegistryValue::string("plain"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%QO_UNKNOWN_NAME%", "%QO_UNKNOWN_NAME%"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"%%PATH%", "%" + sz("/p", "/opt/programs/tools/bin")},
      {"%QO_UNKNOWN_NAME%D%", "%QO_UNKNOWN_NAMEplain"},
      {"%QO_PROCESS_ONLY%", "from-process"},
      {"%d%", "plain"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    user("CASE" + std::to_string(i), RegistryValue::expand_string(cases[i].first));
  }
  auto env = fresh();
  EXPECT_EQ(env["PATH"], sz("/p", "/opt/programs/tools/bin"));
  EXPECT_EQ(env["A"], "plain") << "a chain of three references ends expanded";
  EXPECT_EQ(env["E"], "%D%") << "a chain of four keeps its last reference";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(env["CASE" + std::to_string(i)], cases[i].second) << cases[i].first;
  }
}

TEST_F(FreshEnvTest, UnreadableMachineKeyIsTheError) {
  scratch_.write("registry.json", "{\"HKLM\": ");
  auto env = fresh_session_env(store_, own_);
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().code(), "other");
  EXPECT_TRUE(env.error().message().starts_with("cannot read machine environment from registry: "))
      << env.error().message();
}

TEST_F(FreshEnvTest, WithoutAMachineKeyTheSessionSeesTheProgramsEnvironment) {
  own_.set("QO_FRESH_MARKER", "shell");
  own_.set("PATH", sz("/opt/a", "/opt/b"));
  own_.set("Path", "/second");  // the same name on Windows: the first one stands
  auto env = fresh();
  EXPECT_EQ(env["QO_FRESH_MARKER"], "shell");
  EXPECT_EQ(env["PATH"], sz("/opt/a", "/opt/b"));
  EXPECT_EQ(env.count("Path"), 0u);
}

TEST_F(FreshEnvTest, FreshSessionRunsAProgramFoundOnlyOnItsPath) {
  scratch_.script("tools/fresh-tool", "echo \"ran with $QO_FROM_REGISTRY\"");
  machine("Path", RegistryValue::expand_string("/usr/bin" + std::string(1, kSep) + "/bin"));
  user("Path", RegistryValue::expand_string((scratch_.path() / "tools").string()));
  // Stored with its terminating NUL, which must not reach the child's environment.
  user("QO_FROM_REGISTRY", RegistryValue::string(std::string("registry value\0", 15)));
  auto env = fresh();
  const platform::HostFiles files;
  ASSERT_FALSE(platform::search_env_path(files, "fresh-tool", own_).has_value());
  auto found = resolve_program_in_path(files, "fresh-tool", env["PATH"], own_);
  ASSERT_TRUE(found.has_value());

  CommandSpec spec("fresh-tool", {});
  spec.env = env;
  spec.clear_env = true;
  Runtime rt(2, 2);
  auto out = rt.block_on(run_command(rt, spec, nullptr, platform::host_environment()));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->stdout, "ran with registry value\n");
}

// References that name a long value many times over insert at most the store's size of text in
// each pass, the rest staying as written: a store of 300 KB could otherwise make a session of
// gigabytes, its time and memory growing with the square of the store's size.
TEST_F(FreshEnvTest, ReferencesInsertAtMostTheStoresSizeInAPass) {
  const std::string long_value(64 * 1024, 'x');
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "%LONG%";
  user("LONG", RegistryValue::string(long_value));
  user("MANY", RegistryValue::expand_string(many));
  user("EARLY", RegistryValue::expand_string("%LONG%"));
  const EnvMap env = fresh();
  const std::string& expanded = env.at("MANY");
  const std::size_t inserted = std::count(expanded.begin(), expanded.end(), 'x');
  EXPECT_LE(inserted, 2 * platform::kMaxRegistryStoreBytes);
  EXPECT_GE(inserted, platform::kMaxRegistryStoreBytes);
  // What was not inserted stays as written, after what was.
  const std::size_t kept = (expanded.size() - inserted) / std::string("%LONG%").size();
  EXPECT_EQ(kept * long_value.size() + inserted, 1000 * long_value.size());
  EXPECT_TRUE(expanded.ends_with("%LONG%"));
  EXPECT_EQ(env.at("EARLY"), long_value) << "expanded (in name order) before the rest ran out";
}

// A user environment of tens of thousands of values (far inside the store's bound) makes a new
// session as fast as its size allows: each name is found in one step, not by walking all the
// others. A time bound: runs alone, and compares with a store an eighth the size in the same test.
class FreshEnvTiming : public FreshEnvTest {
 protected:
  // The fastest of three builds of a session from `count` user values, every other one a reference
  // to a machine value named in another letter case.
  qo::testing::Duration fastest_session(int count) {
    std::string machine_key;
    for (char c : platform::kMachineEnvironmentKey) {
      machine_key += c;
      if (c == '\\') machine_key += c;  // JSON's escape of the backslash
    }
    std::string text = R"({"HKLM": {")" + machine_key +
                       R"(": {"QO_BASE": {"type": "REG_SZ", "data": "/base"}}}, )"
                       R"("HKCU": {"Environment": {"Path": {"type": "REG_SZ", "data": "/u"})";
    for (int i = 0; i < count; ++i) {
      text += ",\"QO_VALUE_" + std::to_string(i) + R"(": {"type": "REG_EXPAND_SZ", "data": ")" +
              (i % 2 ? "%qo_base%/" : "/plain/") + std::to_string(i) + "\"}";
    }
    text += "}}}";
    scratch_.write("registry.json", text);
    return qo::testing::fastest_run(3, [&] {
      auto env = fresh_session_env(store_, own_);
      EXPECT_TRUE(env.ok() && env->size() == static_cast<std::size_t>(count + 2));
      EXPECT_EQ(env_get(*env, "QO_VALUE_1"), "/base/1");
    });
  }
};

TEST_F(FreshEnvTiming, ASessionFromFortyThousandUserValuesIsBuiltLinearly) {
  const auto small = fastest_session(5'000);
  const auto large = fastest_session(40'000);
  // Eight times the values: about eight times the time; a walk per value, about sixty-four.
  EXPECT_TRUE(qo::testing::took_less_than(large, 20, small));
}

TEST(EnvMapTest, LookupsIgnoreCaseAndKeepStoredNames) {
  EnvMap env = {{"PATH", "/bin"}, {"path", "/lower"}, {"Zeta", "z"}};
  EXPECT_EQ(env_get(env, "path"), "/lower") << "the exact name first";
  EXPECT_EQ(env_get(env, "Path"), "/bin") << "then the first in map order";
  EXPECT_EQ(env_get(env, "missing"), std::nullopt);
  env.erase("path");
  env_set(env, "path", "/new");
  env_set(env, "ZETA", "zz");
  env_set(env, "Fresh", "f");
  EXPECT_EQ(env, (EnvMap{{"Fresh", "f"}, {"PATH", "/new"}, {"Zeta", "zz"}}));
}

TEST(FindExecutableTest, CandidateFoldersTryScriptExtensionsFirst) {
  platform::MemoryFiles files;
  files.put_executable("/global/npm", "#!/bin/sh\n");
  files.put("/global/npm.cmd", "@echo off\n");  // in a given folder, a file is enough
  platform::MemoryEnvironment own{{"PATH", "/empty"}};
  auto hit = find_executable(files, "npm", option_to_vec("/global"), own);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->path, "/global/npm.cmd");
  EXPECT_FALSE(hit->on_path);
  EXPECT_FALSE(find_executable(files, "npm", option_to_vec(std::nullopt), own).has_value());

  // On the PATH only what may be executed counts.
  own.set("PATH", "/global");
  auto path_hit = find_executable(files, "npm", {}, own);
  ASSERT_TRUE(path_hit.has_value());
  EXPECT_EQ(path_hit->path, "/global/npm");
  EXPECT_TRUE(path_hit->on_path);
}

}  // namespace
}  // namespace qo::process
