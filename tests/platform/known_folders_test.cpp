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

  env->set("XDG_CONFIG_HOME", "/srv/config");
  env->set("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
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
