#include "platform/program_lookup.h"

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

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
  const MemoryEnvironment no_pathext;
  ScratchFolder scratch;
  scratch.write("first/tool", "not executable", 0644);
  std::filesystem::create_directories(scratch.path() / "second/tool");  // a folder, not a file
  scratch.script("third/tool", "exit 0");
  scratch.script("fourth/tool", "exit 0");
  const auto path =
      path_list({(scratch.path() / "first").string(), (scratch.path() / "second").string(),
                 (scratch.path() / "third").string(), (scratch.path() / "fourth").string()});
  EXPECT_EQ(search_program("tool", path, no_pathext), scratch.path() / "third/tool");
  EXPECT_FALSE(search_program("tool", "", no_pathext).has_value());
  EXPECT_FALSE(search_program("missing", path, no_pathext).has_value());
  // A name with a folder part is taken where it stands, not on the PATH.
  EXPECT_EQ(search_program((scratch.path() / "fourth/tool").string(), "", no_pathext),
            scratch.path() / "fourth/tool");
  EXPECT_FALSE(
      search_program((scratch.path() / "first/tool").string(), path, no_pathext).has_value());
}

// The PATH of an environment is searched as it is held: a folder whose name is not UTF-8 text is
// still a folder. No PATH finds nothing.
TEST(ProgramLookupTest, SearchesThePathOfTheGivenEnvironment) {
  ScratchFolder scratch;
  scratch.script("odd\xff/tool", "exit 0");
  scratch.script("plain/tool", "exit 0");
  MemoryEnvironment env;
  EXPECT_FALSE(search_env_path("tool", env).has_value());
  env.set("PATH", (scratch.path() / "odd\xff").string() + kPathListSeparator +
                      (scratch.path() / "plain").string());
  EXPECT_FALSE(env.get("PATH").has_value());
  EXPECT_EQ(search_env_path("tool", env), scratch.path() / "odd\xff/tool");
  env.set("PATH", (scratch.path() / "plain").string());
  EXPECT_EQ(search_env_path("tool", env), scratch.path() / "plain/tool");
}

TEST(ProgramLookupTest, TriesPathextExtensionsBeforeTheBareName) {
  ScratchFolder scratch;
  scratch.script("bin/npm", "exit 0");
  scratch.script("bin/npm.cmd", "exit 0");
  const auto path = (scratch.path() / "bin").string();
  {
    const MemoryEnvironment pathext{{"PATHEXT", path_list({".COM", ".cmd"})}};
    EXPECT_EQ(search_program("npm", path, pathext), scratch.path() / "bin/npm.cmd");
    // A name that already ends in a listed extension is taken as it is.
    EXPECT_EQ(search_program("npm.CMD", path, pathext), std::nullopt);
    EXPECT_EQ(search_program("npm.cmd", path, pathext), scratch.path() / "bin/npm.cmd");
  }
  // Without PATHEXT a session still tries the Windows program files, as a known-folder lookup
  // does: a folder put on the PATH because "node.exe" was found there then finds it again.
  const MemoryEnvironment no_pathext;
  EXPECT_EQ(program_file_names("node", no_pathext),
            (std::vector<std::string>{"node.cmd", "node.exe", "node.bat", "node"}));
  EXPECT_EQ(program_file_names("node.EXE", no_pathext), (std::vector<std::string>{"node.EXE"}));
  EXPECT_EQ(search_program("npm", path, no_pathext), scratch.path() / "bin/npm.cmd");
  scratch.script("exe/node.exe", "exit 0");
  EXPECT_EQ(search_program("node", (scratch.path() / "exe").string(), no_pathext),
            scratch.path() / "exe/node.exe");
}

}  // namespace
}  // namespace qo::platform
