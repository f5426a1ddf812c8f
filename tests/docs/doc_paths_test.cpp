#include "docs/doc_paths.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::docs {
namespace {

TEST(NormalizeDocLang, GivesChineseOnlyForZhAndItsRegions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh", "zh-CN"}, {" ZH_tw ", "zh-CN"}, {"zh-HK", "zh-CN"},  {"Zh-", "zh-CN"},
      {"zhx", "en"},   {"z", "en"},          {"", "en"},          {"fr", "en"},
      {"en-US", "en"}, {"zh\u00e9", "en"},   {"\tzh\n", "zh-CN"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(normalize_doc_lang(given), expected) << given;
}

TEST(SafeNames, AcceptOnlyPlainRelativeNames) {
  const std::vector<std::pair<std::string, bool>> segments = {
      {"overview", true}, {"a.b-c_D9", true}, {".hidden", true},    {"", false},    {".", false},
      {"..", false},      {"a..b", false},    {"caf\u00e9", false}, {"a b", false}, {"a/b", false},
  };
  for (const auto& [given, safe] : segments) EXPECT_EQ(is_safe_segment(given), safe) << given;

  const std::vector<std::pair<std::string, bool>> paths = {
      {"overview.md", true},
      {"guides/setup/a.md", true},
      {std::string(256, 'a'), true},
      {std::string(257, 'a'), false},
      {"", false},
      {"/x.md", false},
      {"a//b", false},
      {"a/", false},
      {"a\\b", false},
      {"c:x", false},
      {"a/../b", false},
      {"./a", false},
      {"a/./b", false},
      // A stamp lies beside each cached text: no text may be cached as one.
      {"index.json.stamp", false},
      {"faq.md.stamp", false},
      {"guides/FAQ.MD.Stamp", false},
      {"index.json.stamp.", false},
      {"a.stamp/b.md", false},
      {"stamp.md", true},
      {"a.stamps", true},
      {"a.stamp-notes.md", true},
  };
  for (const auto& [given, safe] : paths) EXPECT_EQ(is_safe_doc_path(given), safe) << given;
}

TEST(CachePaths, PutEachPieceInItsOwnComponent) {
  const std::filesystem::path root = "/cache/docs";
  EXPECT_EQ(cache_file_path(root, "en", "guides/setup.md"), root / "en" / "guides" / "setup.md");
  EXPECT_EQ(stamp_path(root / "zh-CN" / "index.json"), root / "zh-CN" / "index.json.stamp");
}

}  // namespace
}  // namespace qo::docs
