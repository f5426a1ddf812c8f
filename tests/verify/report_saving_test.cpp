// The containment test of the report's saving: normalized paths and the protected folders.
#include "verify/report_saving.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace qo::verify {
namespace {

namespace fs = std::filesystem;
using qo::testing::ScratchFolder;

TEST(NormalizePath, ResolvesDotsByTextAndTheExistingPartByTheDisk) {
  ScratchFolder root;
  fs::create_directories(root.path() / "real/inner");
  fs::create_directory_symlink(root.path() / "real", root.path() / "link");
  const fs::path real = fs::canonical(root.path() / "real");

  const platform::HostFiles files;
  EXPECT_EQ(normalize_path(files, (root.path() / "link/inner/./x/../new/r.md").string()),
            real / "inner/new/r.md");
  // Nothing of a missing folder is looked up, yet it compares through its existing parent.
  EXPECT_EQ(normalize_path(files, (root.path() / "link/missing/deeper").string()),
            real / "missing/deeper");
  EXPECT_EQ(normalize_path(files, "/../../tmp/.."), fs::path("/"));
  EXPECT_EQ(normalize_path(files, "/no-such-root-folder/a/./b/.."),
            fs::path("/no-such-root-folder/a"));
}

TEST(ProtectedFolders, BlankAndHomelessFoldersNameNothing) {
  config::AppConfig config;
  config.tools = {{.id = config::ToolKind::Codex, .configDir = "~/.codex"},
                  {.id = config::ToolKind::ClaudeCode, .configDir = "  "},
                  {.id = config::ToolKind::Codex, .configDir = "/etc/tool"}};
  config.ccSwitch.dataDir = "~\\.cc-switch";

  EXPECT_EQ(protected_folders(config, fs::path("/home/u")),
            (std::vector<fs::path>{"/home/u/.codex", "/etc/tool", "/home/u/.cc-switch"}));
  // Without a home, "~" is no folder at all: not one named "~" under the working folder.
  EXPECT_EQ(protected_folders(config, std::nullopt), (std::vector<fs::path>{"/etc/tool"}));
}

}  // namespace
}  // namespace qo::verify
