#include "install/install_plan.h"

#include <gtest/gtest.h>

#include "install/install_job.h"

namespace qo::install {
namespace {

TEST(DisplayCommand, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"npm", {"install", "-g", "@openai/codex"}, "npm install -g @openai/codex"},
      {"C:\\Program Files\\nodejs\\npm.cmd",
       {"install"},
       "\"C:\\Program Files\\nodejs\\npm.cmd\" install"},
      {"C:\\nodejs\\npm.cmd", {"C:\\a\\b"}, "C:\\nodejs\\npm.cmd C:\\a\\b"},
      {"npm", {""}, "npm \"\""},
      {"npm", {"say \"hi\""}, "npm \"say \\\"hi\\\"\""},
      {"npm", {"a\\\"b"}, "npm \"a\\\\\"b\""},
      {"npm", {"a\"b"}, "npm \"a\\\"b\""},
      {"npm", {"a\tb"}, "npm \"a\tb\""},
      {"npm", {"line\nend"}, "npm \"line\nend\""},
      {"npm", {"no\u00a0break"}, "npm \"no\u00a0break\""},
      {"npm", {"ideo\u3000space"}, "npm \"ideo\u3000space\""},
      {"npm", {"next\u0085line"}, "npm \"next\u0085line\""},
      {"npm", {"thin\u2009space"}, "npm \"thin\u2009space\""},
      {"npm", {"narrow\u202fspace"}, "npm \"narrow\u202fspace\""},
      // Not white space: a zero-width space and an ordinary non-ASCII letter.
      {"npm", {"zero\u200bwidth", "caf\u00e9"}, "npm zero\u200bwidth caf\u00e9"},
      // An address's password is masked whole, whatever it holds.
      {"npm",
       {"--registry", "https://team:it's-Pw9@r.example/", "https://bob:p@ss!w0rd@r.example/",
        "https://u:two words@r.example/"},
       "npm --registry https://[REDACTED]@r.example/ https://[REDACTED]@r.example/ "
       "https://[REDACTED]@r.example/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_command(process::CommandSpec(c.program, c.args), SecretMask()), c.shown)
        << c.shown;
  }
}

// A plan that runs nothing names its page as configured, password and all.
TEST(InfoOnlyPlan, NamesItsPageWhole) {
  const std::string page = "https://dl:pagePass77@mirror.example/node/";
  EXPECT_EQ(info_only_plan(InstallTarget::Node, kNodeDownloadPageCode, page).downloadUrl, page);
  EXPECT_FALSE(info_only_plan(InstallTarget::CcSwitch, kCcSwitchDownloadCode, std::nullopt)
                   .downloadUrl.has_value());
}

TEST(ProgramStem, ComparesTheLowerCasedFileNameWithoutItsLastExtension) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"npm", true},
      {"C:\\Program Files\\nodejs\\NPM.CMD", true},
      {"/usr/local/bin/npm", true},
      {"  npm.exe  ", true},
      {"D:/tools\\npm.bat", true},
      {"npm.cmd.bak", false},
      {"npmx", false},
      {"node", false},
      {".npm", false},
      {"npm/", false},
      {"", false},
  };
  for (const auto& [program, expected] : cases) {
    EXPECT_EQ(program_stem_is(program, "npm"), expected) << program;
  }
}

TEST(JobSuccess, CountsZeroAndTheInstallersRestartCodeOnlyForTheNodeInstaller) {
  EXPECT_TRUE(job_succeeded(0, "npm_global"));
  EXPECT_TRUE(job_succeeded(0, "node.msi"));
  EXPECT_TRUE(job_succeeded(3010, "node.msi"));
  EXPECT_FALSE(job_succeeded(3010, "npm_global"));
  EXPECT_FALSE(job_succeeded(3010, "codex_app.msix"));
  EXPECT_FALSE(job_succeeded(1, "node.msi"));
  EXPECT_FALSE(job_succeeded(-1, "npm_global"));
  EXPECT_FALSE(job_succeeded(std::nullopt, "node.msi"));
}

TEST(InstallPlanJson, ReadsBackWhatItWritesAlsoAsAnArray) {
  InstallPlan plan;
  plan.target = InstallTarget::ClaudeCode;
  plan.program = "npm";
  plan.args = {"install", "-g", "pkg", "--registry", "https://r.example/"};
  plan.env = {{"B", "2"}, {"A", "1"}};
  plan.displayCommand = "npm install -g pkg --registry https://r.example/";
  plan.registry = config::MirrorEntry{"official", "https://r.example/", ""};
  plan.requiresAdmin = true;
  plan.explanationCode = "npm_global";
  const json::Value written = json::write(plan);
  EXPECT_EQ(json::dump(written),
            R"({"target":"claude-code","program":"npm","args":["install","-g","pkg","--registry",)"
            R"("https://r.example/"],"env":{"A":"1","B":"2"},"displayCommand":"npm install -g pkg )"
            R"(--registry https://r.example/","registry":{"id":"official","url":)"
            R"("https://r.example/","downloadPage":""},"requiresAdmin":true,"explanationCode":)"
            R"("npm_global","downloadUrl":null,"installerPath":null})");

  json::Value as_array = json::Value::array();
  for (const auto& [key, value] : written.items()) as_array.push_back(value);
  for (const json::Value& form : {written, as_array}) {
    auto read = json::read<InstallPlan>(form);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(json::dump(json::write(*read)), json::dump(written));
  }
}

TEST(InstallPlanJson, RequiresTheFieldsThatMakeAPlanAndTakesTheRestAsAbsent) {
  auto minimal =
      json::parse(R"({"target":{"node":null},"program":"","args":[],"env":{},"displayCommand":"",)"
                  R"("requiresAdmin":false,"explanationCode":"node.download_page","extra":1,)"
                  R"("registry":{"id":"x","url":"u"}})");
  ASSERT_TRUE(minimal.ok());
  auto read = json::read<InstallPlan>(*minimal);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->target, InstallTarget::Node);
  EXPECT_EQ(read->registry->downloadPage, "");
  EXPECT_FALSE(read->downloadUrl.has_value());
  EXPECT_FALSE(read->installerPath.has_value());

  json::Value without_code = *minimal;
  without_code.erase("explanationCode");
  EXPECT_EQ(json::read<InstallPlan>(without_code).error().message(),
            "serialization error: missing field `explanationCode`");
  json::Value bad_env = *minimal;
  bad_env["env"] = {{"A", 1}};
  EXPECT_FALSE(json::read<InstallPlan>(bad_env).ok());
  json::Value bad_target = *minimal;
  bad_target["target"] = "nodejs";
  EXPECT_FALSE(json::read<InstallPlan>(bad_target).ok());
}

}  // namespace
}  // namespace qo::install
