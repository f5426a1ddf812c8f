#include "platform/program_lookup.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

using qo::testing::ScopedEnv;
using qo::testing::ScratchFolder;

std::string path_list(std::initializer_list<std::string> entries) {
  std::string text;
  for (const auto& entry : entries) {
    if (!text.empty()) text.push_back(kPathListSeparator);
    text += entry;
  }
  return text;
}

TEST(ProgramLookupTest, SplitsThePathListAndDropsEmptyEntries) {
  EXPECT_EQ(split_path_list(path_list({"/a", "", "/b c", ""})),
            (std::vector<std::string>{"/a", "/b c"}));
  EXPECT_TRUE(split_path_list("").empty());
  EXPECT_TRUE(has_path_separator("bin/tool"));
  EXPECT_TRUE(has_path_separator("C:\\tool"));
  EXPECT_FALSE(has_path_separator("npm.cmd"));
}

TEST(ProgramLookupTest, FindsTheFirstExecutableRegularFileInPathOrder) {
  ScopedEnv no_pathext("PATHEXT", std::nullopt);
  ScratchFolder scratch;
  scratch.write("first/tool", "not executable", 0644);
  std::filesystem::create_directories(scratch.path() / "second/tool");  // a folder, not a file
  scratch.script("third/tool", "exit 0");
  scratch.script("fourth/tool", "exit 0");
  const auto path =
      path_list({(scratch.path() / "first").string(), (scratch.path() / "second").string(),
                 (scratch.path() / "third").string(), (scratch.path() / "fourth").string()});
  EXPECT_EQ(search_program("tool", path), scratch.path() / "third/tool");
  EXPECT_FALSE(search_program("tool", "").has_value());
  EXPECT_FALSE(search_program("missing", path).has_value());
  // A name with a folder part is taken where it stands, not on the PATH.
  EXPECT_EQ(search_program((scratch.path() / "fourth/tool").string(), ""),
            scratch.path() / "fourth/tool");
  EXPECT_FALSE(search_program((scratch.path() / "first/tool").string(), path).has_value());
}

TEST(ProgramLookupTest, TriesPathextExtensionsBeforeTheBareName) {
  ScratchFolder scratch;
  scratch.script("bin/npm", "exit 0");
  scratch.script("bin/npm.cmd", "exit 0");
  const auto path = (scratch.path() / "bin").string();
  {
    ScopedEnv pathext("PATHEXT", path_list({".COM", ".cmd"}));
    EXPECT_EQ(search_program("npm", path), scratch.path() / "bin/npm.cmd");
    // A name that already ends in a listed extension is taken as it is.
    EXPECT_EQ(search_program("npm.CMD", path), std::nullopt);
    EXPECT_EQ(search_program("npm.cmd", path), scratch.path() / "bin/npm.cmd");
  }
  // Without PATHEXT a session still tries the Windows program files, as a known-folder lookup
  // does: a folder put on the PATH because "node.exe" was found there then finds it again.
  ScopedEnv no_pathext("PATHEXT", std::nullopt);
  EXPECT_EQ(program_file_names("node"),
            (std::vector<std::string>{"node.cmd", "node.exe", "node.bat", "node"}));
  EXPECT_EQ(program_file_names("node.EXE"), (std::vector<std::string>{"node.EXE"}));
  EXPECT_EQ(search_program("npm", path), scratch.path() / "bin/npm.cmd");
  scratch.script("exe/node.exe", "exit 0");
  EXPECT_EQ(search_program("node", (scratch.path() / "exe").string()),
            scratch.path() / "exe/node.exe");
}

}  // namespace
}  // namespace qo::platform
