/*
 * Checks how per-user folders are worked out from HOME and the XDG variables, and what becomes of
 * them when no usable home is known. The host tests share a MemoryEnvironment with the
 * HostKnownFolders they build, so results come from values set in the test, not from the machine.
 * An unknown folder is an empty optional, and that emptiness must carry from the home to the
 * folders below it. FixedKnownFolders gets its bases directly and involves no environment.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace qo::platform {
namespace {

TEST(KnownFoldersTest, HostFoldersFollowHomeAndXdgVariables) {
  auto env = std::make_shared<MemoryEnvironment>();
  env->set("HOME", "/home/tester");
  const HostKnownFolders folders(env);
  EXPECT_EQ(folders.home(), std::filesystem::path("/home/tester"));
  EXPECT_EQ(folders.config_dir(),
            std::filesystem::path("/home/tester/.config/com.quorvalent.onboarding"));
  EXPECT_EQ(folders.cache_dir(),
            std::filesystem::path("/home/tester/.cache/com.quorvalent.onboarding"));
  EXPECT_EQ(folders.log_dir(),
            std::filesystem::path("/home/tester/.cache/com.quorvalent.onboarding/logs"));
  EXPECT_EQ(folders.downloads_dir(),
            std::filesystem::path("/home/tester/.cache/com.quorvalent.onboarding/downloads"));
  EXPECT_EQ(folders.docs_cache_dir(),
            std::filesystem::path("/home/tester/.cache/com.quorvalent.onboarding/docs"));

  // Set after `folders` was built: the new values show up only because the variables are looked up
  // on each call, not kept from construction.
  env->set("XDG_CONFIG_HOME", "/srv/config");
  env->set("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
  EXPECT_EQ(folders.roaming_app_data(), std::filesystem::path("/srv/config"));
  EXPECT_EQ(folders.local_app_data(), std::filesystem::path("/home/tester/.cache"));
}

// The user list stands in only for a HOME that is unset or empty; a HOME that names a folder the
// program cannot use leaves the home, and what lies below it, unknown.
TEST(KnownFoldersTest, OnlyAMissingHomeIsTakenFromTheUserList) {
  // Differs from each HOME in the table, so the result tells which source answered.
  const std::filesystem::path account = "/srv/account";
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, account},
      {"empty", "", account},
      {"absolute", "/home/tester", "/home/tester"},
      {"not UTF-8", "/home/tester\xff", std::nullopt},
      {"relative", "home/tester", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = std::make_shared<MemoryEnvironment>();
    env->set("HOME", c.home);
    const HostKnownFolders folders(env, [&] { return std::optional(account); });
    EXPECT_EQ(folders.home(), c.expected);
    // For "relative" these three must be empty too; for "unset" they must exist, since the account
    // folder supplies the home.
    EXPECT_EQ(folders.cache_dir().has_value(), c.expected.has_value());
    EXPECT_EQ(folders.log_dir().has_value(), c.expected.has_value());
    EXPECT_EQ(folders.config_dir().has_value(), c.expected.has_value());
  }
}

TEST(KnownFoldersTest, FixedFoldersMayBeAbsent) {
  FixedKnownFolders none(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(none.config_dir().has_value());
  EXPECT_FALSE(none.log_dir().has_value());

  // The test does not create this root: the paths are composed from it.
  auto under = FixedKnownFolders::under("/tmp/home");
  EXPECT_EQ(under.config_dir(),
            std::filesystem::path("/tmp/home/.config/com.quorvalent.onboarding"));
  EXPECT_EQ(under.downloads_dir(),
            std::filesystem::path("/tmp/home/.cache/com.quorvalent.onboarding/downloads"));
}

}  // namespace
}  // namespace qo::platform
