#include "core/elastic_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/post.hpp>

#include "support/patience.h"

namespace qo {
namespace {

using namespace std::chrono_literals;

using qo::testing::eventually;

TEST(ElasticPool, StartsAThreadOnlyWhenWorkFindsTheOthersBusy) {
  ElasticPool pool(3);
  EXPECT_EQ(pool.threads(), 0u);

  // Three pieces of work that each wait until all three run: they can only finish together if
  // each was given a thread of its own.
  std::atomic<int> running = 0;
  std::atomic<int> together = 0;
  std::atomic<int> finished = 0;
  for (int i = 0; i < 3; ++i) {
    boost::asio::post(pool.get_executor(), [&] {
      ++running;
      if (eventually([&] { return running == 3; })) ++together;
      ++finished;
    });
  }
  ASSERT_TRUE(eventually([&] { return finished == 3; }, 2 * qo::testing::kPatience))
      << "the work never finished";
  EXPECT_EQ(together, 3);
  EXPECT_EQ(pool.threads(), 3u);

  // More work than the limit waits for a free thread instead of starting another.
  for (int i = 0; i < 10; ++i) {
    boost::asio::post(pool.get_executor(), [&] {
      std::this_thread::sleep_for(10ms);
      ++finished;
    });
  }
  ASSERT_TRUE(eventually([&] { return finished == 13; })) << "the work never finished";
  EXPECT_EQ(pool.threads(), 3u);
}

TEST(ElasticPool, WorkAfterStopStartsNoThread) {
  ElasticPool pool(2);
  pool.stop();
  std::atomic<bool> ran = false;
  boost::asio::post(pool.get_executor(), [&] { ran = true; });
  EXPECT_EQ(pool.threads(), 0u);
  pool.join();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qo
