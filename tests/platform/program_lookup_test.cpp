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

// A PATH of `rounds` rounds, each naming entries that are not there (in the root, in "/opt" and
// in one of three absent folders) and, again, the entries that are: a file, an empty folder and
// the tools' folders. Three rounds name every folder a longer PATH names.
std::string path_of_rounds(int rounds) {
  std::string path;
  for (int i = 0; i < rounds; ++i) {
    path += path_list({"/missing-" + std::to_string(i), "/opt/missing-" + std::to_string(i),
                       "/absent-" + std::to_string(i % 3) + "/bin", "/plain-file", "/opt/empty",
                       "/tools/", "/later", "/tools/"});
    path.push_back(kPathListSeparator);
  }
  return path;
}

// A PATH's length costs a search nothing: an entry its folder does not list and a folder named
// again take no look of their own, so a search of a PATH of thousands of entries looks at the
// files no more than one of a few that name the same folders, and finds the same. So does a
// list of the PATH's folders, made once and searched many times.
TEST(ProgramLookupTest, ALongPathIsSearchedWithTheLooksOfAShortOne) {
  auto memory = std::make_shared<MemoryFiles>();
  memory->put_executable("/tools/tool");
  memory->put_executable("/later/other");
  memory->put("/plain-file", "not a folder");
  memory->put_folder("/opt/empty");
  const MemoryEnvironment no_pathext;  // four names tried in each folder
  qo::testing::CountingFiles files(memory);
  const std::string short_path = path_of_rounds(3);
  const std::string long_path = path_of_rounds(1000);
  const auto looks = [&](const auto& search) {
    files.reset();
    const auto found = search();
    return std::pair(found, files.calls());
  };

  const auto [short_list, short_listing] = looks([&] { return PathFolders(files, short_path); });
  const auto [long_list, long_listing] = looks([&] { return PathFolders(files, long_path); });
  EXPECT_LE(long_listing, short_listing);

  const std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> cases = {
      {"tool", "/tools/tool"},        {"other", "/later/other"}, {"missing", std::nullopt},
      {"/tools/tool", "/tools/tool"}, {"", std::nullopt},
  };
  for (const auto& [program, expected] : cases) {
    SCOPED_TRACE(program);
    const auto [short_found, short_looks] =
        looks([&] { return search_program(files, program, short_path, no_pathext); });
    const auto [long_found, long_looks] =
        looks([&] { return search_program(files, program, long_path, no_pathext); });
    EXPECT_EQ(short_found, expected);
    EXPECT_EQ(long_found, expected);
    EXPECT_LE(long_looks, short_looks);

    const auto [listed_found, listed_looks] =
        looks([&] { return long_list.find(files, program, no_pathext); });
    EXPECT_EQ(listed_found, expected);
    EXPECT_LE(listed_looks,
              looks([&] { return short_list.find(files, program, no_pathext); }).second);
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
