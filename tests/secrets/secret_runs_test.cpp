#include "secrets/secret_runs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo {
namespace {

std::vector<SecretRun> runs_in(const std::vector<std::string_view>& texts,
                               const std::vector<std::string>& secrets) {
  SecretRuns finder(texts);
  for (const std::string& secret : secrets) finder.find(secret);
  return finder.runs();
}

TEST(SecretRuns, FindsTheRunsOfEachTextJoinedWhereTheyTouch) {
  const std::string secret = "Zq7-Lm2+Wv9_Rt4/Kp6=Hs1";
  const std::string first = "xx" + secret.substr(2, 14) + "yy" + secret.substr(0, 11) + ".";
  const std::string third = secret.substr(0, 12) + secret.substr(11);
  EXPECT_EQ(runs_in({first, "no part of it here", third}, {secret}),
            (std::vector<SecretRun>{{0, 2, 16}, {2, 0, 24}}));
  // Fewer than 12 characters on either side: nothing to look up.
  EXPECT_TRUE(runs_in({first}, {secret.substr(0, 11)}).empty());
  EXPECT_TRUE(runs_in({secret.substr(0, 11)}, {secret}).empty());
  EXPECT_TRUE(runs_in({}, {secret}).empty());
}

// A text of many distinct windows (the table grows many times over) holding one stretch of a
// long secret, and a second secret that holds every window of a uniform text.
TEST(SecretRuns, FindsOneStretchAmongManyWindows) {
  std::string text;
  uint32_t state = 7;
  while (text.size() < 50'000) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>('!' + (state >> 16) % 90);
  }
  const std::string secret = "head-" + text.substr(20'000, 300) + "-tail";
  EXPECT_EQ(runs_in({text}, {"unrelated-secret-value", secret}),
            (std::vector<SecretRun>{{0, 20'000, 20'300}}));
  const std::string uniform(1000, 'a');
  EXPECT_EQ(runs_in({uniform}, {std::string(5000, 'a')}), (std::vector<SecretRun>{{0, 0, 1000}}));
}

// The table of many secrets' windows (tens of thousands, gathered in chunks at once; repeats among
// them, a secret that repeats a short stretch) finds every secret whole wherever it stands, and no
// window of a text of other characters.
TEST(SecretWindows, FindsEachOfManySecretsAndNothingElse) {
  std::vector<std::string> secrets;
  uint32_t state = 11;
  const auto next = [&state](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  for (int i = 0; i < 50'000; ++i) {
    std::string secret;
    const std::size_t length = 12 + next(30);
    while (secret.size() < length) secret += static_cast<char>('a' + next(26));
    secrets.push_back(secret);
    if (i % 7 == 0) secrets.push_back(secret);
  }
  secrets.push_back(std::string(3'000, 'q'));
  std::string periodic;
  while (periodic.size() < 3'000) periodic += "xyz0123";
  secrets.push_back(periodic);
  const std::vector<std::string_view> views(secrets.begin(), secrets.end());
  const SecretWindows windows(views);
  for (const std::string& secret : secrets) {
    std::size_t work = 0;
    const std::string text = "<" + secret + ">";
    ASSERT_EQ(windows.runs(text, work), (std::vector<SecretRun>{{0, 1, 1 + secret.size()}}))
        << secret;
  }
  std::size_t work = 0;
  EXPECT_TRUE(windows.runs("ABCDEFGHIJKLMNOPQRSTUVWXYZ-qqqqqqqqqqq-xyz0123xyz0", work).empty());
}

}  // namespace
}  // namespace qo
