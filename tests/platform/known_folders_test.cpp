#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

using qo::testing::ScopedEnv;

TEST(KnownFoldersTest, HostFoldersFollowHomeAndXdgVariables) {
  ScopedEnv home("HOME", "/home/tester");
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  HostKnownFolders folders;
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

  ScopedEnv xdg_config("XDG_CONFIG_HOME", "/srv/config");
  ScopedEnv xdg_cache("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
  EXPECT_EQ(folders.roaming_app_data(), std::filesystem::path("/srv/config"));
  EXPECT_EQ(folders.local_app_data(), std::filesystem::path("/home/tester/.cache"));
}

TEST(KnownFoldersTest, FixedFoldersMayBeAbsent) {
  FixedKnownFolders none(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(none.config_dir().has_value());
  EXPECT_FALSE(none.log_dir().has_value());

  auto under = FixedKnownFolders::under("/tmp/home");
  EXPECT_EQ(under.config_dir(),
            std::filesystem::path("/tmp/home/.config/com.quorvalent.onboarding"));
  EXPECT_EQ(under.downloads_dir(),
            std::filesystem::path("/tmp/home/.cache/com.quorvalent.onboarding/downloads"));
}

}  // namespace
}  // namespace qo::platform
