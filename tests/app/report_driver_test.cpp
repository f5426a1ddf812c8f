// The diagnostic report's saving through the headless driver, against a temporary home that holds
// the tools' configuration folders.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using qo::testing::read_file;
using testing::DriverHome;
using testing::DriverRun;

std::string save(const fs::path& path, const std::string& markdown = "# r\n") {
  return json::dump({{"cmd", "save_diagnostic_report"},
                     {"args", {{"path", path.string()}, {"markdown", markdown}}}});
}

std::string refusal(const std::string& message) {
  return json::dump(
      {{"code", "invalid_input"}, {"message", message}, {"params", json::Value::object()}});
}

const std::string kNotMarkdown = refusal("invalid input: report must be saved as .md");
const std::string kProtected =
    refusal("invalid input: the report must not be saved inside a tool configuration directory");

// Every file below `folder`, as relative names.
std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::ranges::sort(names);
  return names;
}

class SaveReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path(".codex/sub"));
    fs::create_directories(home.path(".cc-switch"));
    fs::create_directories(home.path(".codex2"));
    fs::create_directories(home.path("x"));
    home.root.write(".codex/config.toml", "model = \"m\"\n");
    fs::create_directory_symlink(home.path(".codex"), home.path("codex-link"));
    fs::create_directory_symlink(home.path(".codex/sub"), home.path("x/link"));
  }

  std::string answer_of(const DriverRun& run, int id) const {
    const json::Value answer = run.answer(id);
    if (answer["ok"] == true) return json::dump(answer["value"]);
    return json::dump(answer["error"]);
  }

  DriverHome home;
};

TEST_F(SaveReport, RefusesWrongNamesAndProtectedPlacesBeforeWriting) {
  struct Case {
    fs::path path;
    std::string answer;
  };
  const std::vector<Case> cases{
      {home.path("r.markdown"), kNotMarkdown},
      {home.path("r.md "), kNotMarkdown},
      {"ab", kNotMarkdown},
      {home.path(".codex/r.md"), kProtected},
      {home.path(".codex/sub/../r.md"), kProtected},
      {home.path("x/../.codex/r.md"), kProtected},
      {home.path("codex-link/r.md"), kProtected},
      {home.path(".codex/new/r.md"), kProtected},
      {home.path(".cc-switch/r.md"), kProtected},
      // Lexically beside the folder, really inside it: the opened folder is tested again.
      {home.path("x/link/../r.md"), kProtected},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(save(c.path, "sk-abcdefghijklmnop"));
  const DriverRun run = home.run(requests);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answer_of(run, static_cast<int>(i + 1)), cases[i].answer) << cases[i].path;
  }
  EXPECT_EQ(files_under(home.path(".codex")), (std::vector<std::string>{"config.toml", "sub"}));
  EXPECT_TRUE(fs::is_empty(home.path(".cc-switch")));
  EXPECT_FALSE(fs::exists(home.path("x/r.md")));
}

TEST_F(SaveReport, WritesBesideTheProtectedFoldersWithSecretsMasked) {
  home.root.write("old.md", "an older and longer text that is replaced whole\n");
  const std::string markdown = "- key: sk-abcdefghijklmnop\n- auth: Bearer abcdefghijkl\n";
  const DriverRun run = home.run({
      save(home.path("r.MD"), markdown),
      save(home.path(".codex2/r.md"), markdown),
      save(home.path("old.md"), "new\n"),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(answer_of(run, id), "null");
  const std::string masked = "- key: [REDACTED]\n- auth: [REDACTED]\n";
  EXPECT_EQ(read_file(home.path("r.MD")), masked);
  EXPECT_EQ(read_file(home.path(".codex2/r.md")), masked);
  EXPECT_EQ(read_file(home.path("old.md")), "new\n");
}

TEST_F(SaveReport, NeitherCreatesFoldersNorFollowsAFinalLink) {
  fs::create_symlink(home.path(".codex/config.toml"), home.path("to-config.md"));
  fs::create_symlink(home.path(".codex/planted.md"), home.path("dangling.md"));
  fs::create_directory(home.path("folder.md"));
  const DriverRun run = home.run({
      save(home.path("missing/r.md")),
      save(home.path("to-config.md")),
      save(home.path("dangling.md")),
      save(home.path("folder.md")),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const auto code_of = [&](int id) { return run.answer(id)["error"]["code"]; };
  EXPECT_EQ(code_of(1), "io");
  EXPECT_EQ(answer_of(run, 2), kProtected);
  EXPECT_EQ(code_of(3), "io");
  EXPECT_EQ(code_of(4), "io");
  EXPECT_FALSE(fs::exists(home.path("missing")));
  EXPECT_EQ(read_file(home.path(".codex/config.toml")), "model = \"m\"\n");
  EXPECT_FALSE(fs::exists(home.path(".codex/planted.md")));
  EXPECT_TRUE(fs::is_symlink(home.path("dangling.md")));
}

}  // namespace
}  // namespace qo::app
