#include "platform/program_lookup.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/files.h"
#include "support/counting_files.h"

namespace qo::platform {
namespace {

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
  MemoryFiles files;
  files.put("/first/tool", "not executable");
  files.put_folder("/second/tool");  // a folder, not a file
  files.put_executable("/third/tool");
  files.put_executable("/fourth/tool");
  const auto path = path_list({"/first", "/second", "/third", "/fourth"});
  EXPECT_EQ(search_program(files, "tool", path, no_pathext), "/third/tool");
  EXPECT_FALSE(search_program(files, "tool", "", no_pathext).has_value());
  EXPECT_FALSE(search_program(files, "missing", path, no_pathext).has_value());
  // A name with a folder part is taken where it stands, not on the PATH.
  EXPECT_EQ(search_program(files, "/fourth/tool", "", no_pathext), "/fourth/tool");
  EXPECT_FALSE(search_program(files, "/first/tool", path, no_pathext).has_value());
}

// The PATH of an environment is searched as it is held: a folder whose name is not UTF-8 text is
// still a folder. No PATH finds nothing.
TEST(ProgramLookupTest, SearchesThePathOfTheGivenEnvironment) {
  MemoryFiles files;
  files.put_executable("/odd\xff/tool");
  files.put_executable("/plain/tool");
  MemoryEnvironment env;
  EXPECT_FALSE(search_env_path(files, "tool", env).has_value());
  env.set("PATH", "/odd\xff" + std::string(1, kPathListSeparator) + "/plain");
  EXPECT_FALSE(env.get("PATH").has_value());
  EXPECT_EQ(search_env_path(files, "tool", env), "/odd\xff/tool");
  env.set("PATH", "/plain");
  EXPECT_EQ(search_env_path(files, "tool", env), "/plain/tool");
}

// A folder named again further on was looked in already, an entry that is no folder holds no
// program, and an entry its folder does not list is not there: a search of a long PATH lists each
// folder holding entries once and looks only at the entries listed, then tries the names in the
// folders. The list of a PATH's folders is made the same way, and each search through it finds
// what the search finds while looking only in the folders.
TEST(ProgramLookupTest, ALongPathIsSearchedInLooksAtTheFoldersOnly) {
  auto memory = std::make_shared<MemoryFiles>();
  memory->put_executable("/tools/tool");
  memory->put_executable("/later/other");
  memory->put("/plain-file", "not a folder");
  memory->put_folder("/opt/empty");
  std::string path;
  for (int i = 0; i < 1000; ++i) {
    path += "/missing-" + std::to_string(i % 500) + kPathListSeparator + "/opt/missing-" +
            std::to_string(i) + kPathListSeparator + "/absent-" + std::to_string(i % 3) + "/bin" +
            kPathListSeparator;
  }
  path += path_list({"/plain-file", "/opt/empty", "/tools/", "/later", "/tools/"});
  const MemoryEnvironment no_pathext;  // four names tried in each folder
  qo::testing::CountingFiles files(memory);

  EXPECT_EQ(search_program(files, "tool", path, no_pathext), "/tools/tool");
  // The listings of "/", "/opt" and the three absent folders; a look at the file and at the two
  // folders before the tool's; the four names in the empty folder and in the tool's: tens of
  // thousands of looks, were every name tried in every entry.
  EXPECT_EQ(files.calls(), 5u + 3 + 4 + 4);

  files.reset();
  const PathFolders folders(files, path);
  EXPECT_EQ(files.calls(), 5u + 4);
  for (const std::string program : {"tool", "other", "missing", "/tools/tool", ""}) {
    SCOPED_TRACE(program);
    files.reset();
    EXPECT_EQ(folders.find(files, program, no_pathext),
              search_program(*memory, program, path, no_pathext));
    EXPECT_LE(files.calls(), 4u * 4);
  }
}

TEST(ProgramLookupTest, TriesPathextExtensionsBeforeTheBareName) {
  MemoryFiles files;
  files.put_executable("/bin/npm");
  files.put_executable("/bin/npm.cmd");
  const std::string path = "/bin";
  {
    const MemoryEnvironment pathext{{"PATHEXT", path_list({".COM", ".cmd"})}};
    EXPECT_EQ(search_program(files, "npm", path, pathext), "/bin/npm.cmd");
    // A name that already ends in a listed extension is taken as it is.
    EXPECT_EQ(search_program(files, "npm.CMD", path, pathext), std::nullopt);
    EXPECT_EQ(search_program(files, "npm.cmd", path, pathext), "/bin/npm.cmd");
  }
  // Without PATHEXT a session still tries the Windows program files, as a known-folder lookup
  // does: a folder put on the PATH because "node.exe" was found there then finds it again.
  const MemoryEnvironment no_pathext;
  EXPECT_EQ(program_file_names("node", no_pathext),
            (std::vector<std::string>{"node.cmd", "node.exe", "node.bat", "node"}));
  EXPECT_EQ(program_file_names("node.EXE", no_pathext), (std::vector<std::string>{"node.EXE"}));
  EXPECT_EQ(search_program(files, "npm", path, no_pathext), "/bin/npm.cmd");
  files.put_executable("/exe/node.exe");
  EXPECT_EQ(search_program(files, "node", "/exe", no_pathext), "/exe/node.exe");
}

}  // namespace
}  // namespace qo::platform
