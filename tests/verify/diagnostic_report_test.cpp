// The pieces of the diagnostic report: cells, tables and the configuration-presence lines.
#include "verify/diagnostic_report.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"
#include "verify/config_presence.h"
#include "verify/report_lists.h"

namespace qo::verify {
namespace {

namespace fs = std::filesystem;
using qo::testing::ScratchFolder;

TEST(ReportCells, AreOneLineWithoutBarsOrSecrets) {
  const std::pair<std::string, std::string> cases[] = {
      {"a|b\r\nc", "a\\|b  c"},
      {"   ", "-"},
      {"", "-"},
      {"\n", "-"},
      {" \u3000x\u00a0", "x"},
      {"key sk-abcdefgh12345678 end", "key [REDACTED] end"},
      {"token=abc|def", "token=[REDACTED]"},
  };
  const KnownSecrets none;
  for (const auto& [value, cell] : cases) {
    EXPECT_EQ(sanitize_report_cell(value, none), cell) << value;
  }

  std::string table;
  constexpr std::string_view columns[] = {"a", "b c"};
  push_table_header(table, columns);
  const std::string row[] = {"x|y", ""};
  push_table_row(table, row, none);
  push_report_line(table, "k", "v\nw", none);
  EXPECT_EQ(table, "| a | b c |\n| --- | --- |\n| x\\|y | - |\n- k: v w\n");
  EXPECT_EQ(join_or_none({}), "(none)");
  const std::string two[] = {"a", ""};
  EXPECT_EQ(join_or_none(two), "a, ");
}

// Switches the process into a folder for the test's length.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(ConfigPresence, AHomeFolderWithoutAKnownHomeIsAbsent) {
  ScratchFolder root;
  fs::create_directories(root.path() / "~/.codex");
  fs::create_directories(root.path() / "data");
  config::AppConfig config;
  config.tools = {{.id = config::ToolKind::Codex, .configDir = "~/.codex"}};
  config.ccSwitch.dataDir = (root.path() / "data").string();
  InFolder inside(root.path());
  EXPECT_EQ(
      config_presence_lines(config, std::nullopt, platform::HostFiles()),
      (std::vector<std::string>{"- ~/.codex: absent", "- " + config.ccSwitch.dataDir + ": present",
                                "  - entries: (none)"}));
}

// The names of config.toml's keys and providers are parts of the file: its own secrets are masked
// in them as wherever the file shows them, a login of an address wherever it stands.
TEST(ConfigPresence, ConfigTomlNamesAreMaskedAsTheFileIs) {
  ScratchFolder home;
  home.write(".codex/config.toml",
             "api_key = \"s3cret-Value\"\n"
             "\"https://u:pw 12@h.example\" = 1\n"
             "[model_providers.\"s3cret-Value\"]\n"
             "base_url = \"https://gw.example/v1\"\n"
             "[model_providers.gw]\n"
             "name = \"gw\"\n",
             0600);
  config::AppConfig config;
  config.tools = {{.id = config::ToolKind::Codex, .configDir = "~/.codex"}};
  config.ccSwitch.dataDir = (home.path() / "no-data").string();
  EXPECT_EQ(config_presence_lines(config, home.path(), platform::HostFiles()),
            (std::vector<std::string>{
                "- ~/.codex: present",
                "  - config.toml: present; keys: api_key, https://[REDACTED]@h.example, "
                "model_providers",
                "  - model_providers: gw (base_url missing), [REDACTED] (base_url set)",
                "  - auth.json: absent", "- " + config.ccSwitch.dataDir + ": absent"}));
}

// config.toml is there for the report whenever the status finds it, whatever its encoding or
// size: one that is not UTF-8 (a shell's UTF-16, a legacy code page) no tool reads as TOML, nor
// one too large to read whole (here a sparse file past the 4 MiB bound).
TEST(ConfigPresence, AConfigTomlInAnyEncodingOrSizeIsPresent) {
  ScratchFolder home;
  config::AppConfig config;
  config.tools = {{.id = config::ToolKind::Codex, .configDir = "~/.codex"}};
  config.ccSwitch.dataDir = (home.path() / "no-data").string();
  using namespace std::string_literals;
  for (const std::string& bytes : {"\xFF\xFEm\0=\0"s, "m\0=\0"s, "m = \"\xE9\"\n"s}) {
    home.write(".codex/config.toml", bytes, 0600);
    EXPECT_EQ(config_presence_lines(config, home.path(), platform::HostFiles())[1],
              "  - config.toml: present (unparsable)");
  }
  fs::resize_file(home.write(".codex/config.toml", "model = \"m\"\n", 0600), 5 << 20);
  EXPECT_EQ(config_presence_lines(config, home.path(), platform::HostFiles())[1],
            "  - config.toml: present (unparsable)");
}

}  // namespace
}  // namespace qo::verify
