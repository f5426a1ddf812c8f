// The cases the page's login rule is held to are what the back end's finds now.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/url_login_cases.h"

namespace qo {
namespace {

TEST(UrlLoginCases, TheCommittedFileIsWhatTheRuleFindsNow) {
  const std::string path =
      std::string(QO_SOURCE_DIR) + "/" + std::string(testing::kUrlLoginCasesFile);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream committed;
  committed << in.rdbuf();
  const std::string now = testing::url_login_cases_json();
  if (committed.str() == now) return;
  // The first case that differs, for the message.
  std::istringstream was(committed.str());
  std::istringstream is(now);
  std::string line_was;
  std::string line_is;
  for (int line = 1;; ++line) {
    const bool more_was = static_cast<bool>(std::getline(was, line_was));
    const bool more_is = static_cast<bool>(std::getline(is, line_is));
    if (line_was != line_is || more_was != more_is) {
      ADD_FAILURE() << path << " differs from what the rule finds now at line " << line
                    << " (run build/tools/url-login-cases):\n  file: " << line_was
                    << "\n  now:  " << line_is;
      return;
    }
  }
}

}  // namespace
}  // namespace qo
