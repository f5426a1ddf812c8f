// What the program has learned only grows, is read as a snapshot that never changes under its
// reader, and loses nothing when several learn at once.
#include "secrets/learned_secrets.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/growth_timing.h"
#include "support/patience.h"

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

// A credential's value is a secret from 6 characters whatever its shape (letters, a long number);
// a shorter one stays, as `redact` leaves a short named value, and so does a word or a short
// number ordinary text holds.
TEST(LearnedSecrets, CredentialsAreSecretsFromSixCharacters) {
  LearnedSecrets learned;
  learned.learn_credentials(std::vector<std::string>{"hntrzq", " 1234567890 ", "abcde",
                                                     "密钥密钥密钥", "  ", "hunter", "123456"});
  EXPECT_EQ(learned.mask("hntrzq 1234567890 abcde 密钥密钥密钥 hunter 123456"),
            "[REDACTED] [REDACTED] abcde [REDACTED] hunter 123456");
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

// A text masked while the machine is being read waits for the reading, and is masked of what it
// learned: one shown before would hold what the machine stores in clear.
TEST(LearnedSecrets, ATextWaitsForTheReadingInProgressAndIsMaskedOfWhatItLearned) {
  LearnedSecrets learned;
  std::string shown;
  // Declared before the reading: whatever fails below, the reading ends first and the masker is
  // joined after it, so a failure ends this test alone.
  std::jthread masker;
  LearnedSecrets::Reading reading = learned.begin_reading();
  masker = std::jthread([&] { shown = learned.mask("stored Kx93mQ7wPa-Zr"); });
  if (!testing::eventually([&] { return learned.texts_waiting() == 1; })) {
    ADD_FAILURE() << "the text did not wait for the reading";
    return;
  }
  KnownSecrets stored;
  stored.add_password("Kx93mQ7wPa-Zr");
  learned.learn(stored);
  reading.end();
  masker.join();
  EXPECT_EQ(shown, "stored [REDACTED]");
  // The reading's own thread masks with what it knows so far instead of waiting for itself.
  LearnedSecrets::Reading again = learned.begin_reading();
  again.run([&] { shown = learned.mask("Kx93mQ7wPa-Zr and Wq4vL8pZ2x"); });
  EXPECT_EQ(shown, "[REDACTED] and Wq4vL8pZ2x");
}

// Work handed over while a reading is in progress (commands of the page) runs once every reading
// has ended, in the order it came, work handed over meanwhile behind it; a reading begun while it
// runs holds the rest back; with no reading in progress, work runs at once.
TEST(LearnedSecrets, WorkAfterTheReadingRunsInTheOrderItCame) {
  LearnedSecrets learned;
  std::vector<int> ran;
  learned.after_reading([&] { ran.push_back(0); });
  EXPECT_EQ(ran, std::vector<int>{0});

  LearnedSecrets::Reading first = learned.begin_reading();
  LearnedSecrets::Reading second = learned.begin_reading();
  LearnedSecrets::Reading third;
  learned.after_reading([&] {
    ran.push_back(1);
    learned.after_reading([&] { ran.push_back(3); });
    third = learned.begin_reading();  // the machine changed again
  });
  learned.after_reading([&] { ran.push_back(2); });
  EXPECT_TRUE(learned.reading());
  first.end();
  EXPECT_EQ(ran, std::vector<int>{0});  // the second reading is still in progress
  second.end();
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
  learned.after_reading([&] { ran.push_back(4); });
  third.end();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(learned.reading());
  learned.after_reading([&] { ran.push_back(5); });
  EXPECT_EQ(ran.back(), 5);
}

// Waiting until the reading is in returns only once the thread that runs the work handed over is
// done with all of it: work handed over before then (a command sent as soon as a test finds the
// start's reading in) would otherwise still queue behind that thread and run there, not at once on
// the caller's thread.
TEST(LearnedSecrets, WaitingForTheReadingEndsOnceTheWorkHandedOverHasAllRun) {
  LearnedSecrets learned;
  LearnedSecrets::Reading reading = learned.begin_reading();
  std::promise<void> started, go_on;
  std::shared_future<void> going_on = go_on.get_future().share();
  learned.after_reading([&] { started.set_value(); });
  learned.after_reading([going_on] { going_on.wait(); });
  std::thread ender([&] { reading.end(); });
  ASSERT_EQ(started.get_future().wait_for(testing::kPatience), std::future_status::ready);
  // The first work has run; the thread that ended the reading still runs the second.
  EXPECT_FALSE(learned.wait_until_read(std::chrono::milliseconds(0)));
  go_on.set_value();
  EXPECT_TRUE(learned.wait_until_read(testing::kPatience));
  ender.join();
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  learned.after_reading([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, caller);
}

// The credentials of a large config.toml are learned in time in proportion to them, the first time
// and every time the file is read again: a search of every secret known for each one added made
// 40,000 take seconds, under the lock every learner waits for. A time bound: runs alone, and counts
// the processor time the learning takes, not what the rest of a loaded machine adds on the wall;
// the sound form takes a few milliseconds, far below the bound, the search far above it.
TEST(LearnedSecretsTiming, ManyCredentialsAreLearnedInProportionToTheirNumber) {
  constexpr std::size_t kCount = 40'000;
  std::vector<std::string> values;
  for (std::size_t i = 0; i < kCount; ++i) values.push_back("credential-" + std::to_string(i));
  // A fresh set learns them, then the same again.
  const auto took = testing::fastest_run(3, [&] {
    LearnedSecrets learned;
    learned.learn_credentials(values);
    learned.learn_credentials(values);
    EXPECT_EQ(learned.snapshot()->size(), kCount);
  });
  EXPECT_LT(took, std::chrono::milliseconds(500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace qo
