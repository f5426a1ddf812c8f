// What the program has learned only grows, is read as a snapshot that never changes under its
// reader, and loses nothing when several learn at once.
#include "secrets/learned_secrets.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/growth_timing.h"

namespace qo {
namespace {

TEST(LearnedSecrets, GrowOnlyAndLeaveEarlierSnapshotsAsTheyWere) {
  KnownSecrets seed;
  seed.add_url_password("https://u:seed-password@h/");
  LearnedSecrets learned(seed);
  const auto first = learned.snapshot();

  KnownSecrets more;
  more.add_proxy_password("user:abcd efghijklmnop@127.0.0.1:9");  // an http proxy, scheme left out
  learned.learn(more);
  learned.learn(seed);  // nothing new: the same snapshot is kept
  const auto second = learned.snapshot();
  learned.learn(KnownSecrets());
  EXPECT_EQ(learned.snapshot(), second);

  EXPECT_EQ(first->mask("seed-password abcd efghijklmnop"), "[REDACTED] abcd efghijklmnop");
  EXPECT_EQ(learned.mask("seed-password abcd efghijklmnop"), "[REDACTED] [REDACTED]");
  EXPECT_EQ(learned.mask("proxy abcd%20efghijklmnop"), "proxy [REDACTED]");
}

// A credential's value is a secret from 6 characters whatever its shape (a plain word, a number);
// a shorter one stays, as `redact` leaves a short named value.
TEST(LearnedSecrets, CredentialsAreSecretsFromSixCharacters) {
  LearnedSecrets learned;
  learned.learn_credentials(
      std::vector<std::string>{"hunter", " 123456 ", "abcde", "密钥密钥密钥", "  "});
  EXPECT_EQ(learned.mask("hunter 123456 abcde 密钥密钥密钥"),
            "[REDACTED] [REDACTED] abcde [REDACTED]");
  EXPECT_EQ(learned.mask("max_tokens monkey"), "max_tokens monkey");
}

TEST(LearnedSecrets, LearnersAtOnceLoseNothing) {
  LearnedSecrets learned;
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&learned, t] {
      for (int i = 0; i < kEach; ++i) {
        KnownSecrets one;
        one.add_password("secret-" + std::to_string(t) + "-" + std::to_string(i));
        learned.learn(one);
        (void)learned.mask("a reader at the same time");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(learned.snapshot()->size(), static_cast<std::size_t>(kThreads * kEach));
}

// The credentials of a large config.toml are learned in time in proportion to them, the first time
// and every time the file is read again: a search of every secret known for each one added made
// 40,000 take seconds, under the lock every learner waits for. A time bound: runs alone, and
// compares with a quarter of the credentials.
TEST(LearnedSecretsTiming, ManyCredentialsAreLearnedInProportionToTheirNumber) {
  // The fastest of three: a fresh set learns `count` credentials, then the same again.
  const auto learning = [](std::size_t count) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back("credential-" + std::to_string(i));
    return testing::fastest_run(3, [&] {
      LearnedSecrets learned;
      learned.learn_credentials(values);
      learned.learn_credentials(values);
      EXPECT_EQ(learned.snapshot()->size(), count);
    });
  };
  const auto small = learning(10'000);
  // Four times the credentials: about four times the time; a search per credential, sixteen.
  EXPECT_TRUE(testing::took_less_than(learning(40'000), 8, small));
}

}  // namespace
}  // namespace qo
