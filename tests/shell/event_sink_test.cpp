/*
 * Drives an EventSink through its two callbacks without a window or a web page. Work the sink
 * posts goes into UiLoop, and the scripts it would run in the page are parsed back into Delivery
 * records. A test therefore emits, calls run_pending, and only then looks at delivered. The cases
 * cover the page's states (not ready, ready, leaving, resumed, replaced), the removal of
 * listeners, the order of events from several threads, and the escaping of the script.
 */
#include "shell/event_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qo::shell {
namespace {

using Json = nlohmann::ordered_json;

// Stands in for the UI thread: posted work waits until the test runs it.
class UiLoop {
 public:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Returns once it finds the queue empty, so work that is posted while it runs, by another thread
  // or by the work itself, is run in the same call.
  void run_pending() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs outside the lock: std::mutex is not recursive, so work that posts again would
      // otherwise block on itself, and emitting threads would wait for the whole delivery.
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// The page side of the delivery script: which callback got which event payload.
struct Delivery {
  std::string event;
  Json payload;
  // An array of pairs, the id that listen returned and the callback number passed to it, such as
  // [[id, 7]].
  Json targets;
};

// The arguments of the call are JSON values separated by commas, so putting them in brackets gives
// one array: event name, payload, targets.
Delivery parse_delivery(const std::string& script) {
  const std::string prefix = "window.__QO_SHELL__&&window.__QO_SHELL__._deliver(";
  EXPECT_EQ(script.substr(0, prefix.size()), prefix);
  // The 2 leaves out the two characters that end the script after the last argument.
  const std::string args = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  Json list = Json::parse("[" + args + "]");
  return {list[0].get<std::string>(), list[1], list[2]};
}

class EventSinkTest : public ::testing::Test {
 protected:
  // loop and delivered are declared before sink so that they exist before it and outlive it; its
  // callbacks reach both through this.
  UiLoop loop;
  std::vector<Delivery> delivered;
  EventSink sink{
      [this](std::function<void()> work) { loop.post(std::move(work)); },
      [this](const std::string& script) { delivered.push_back(parse_delivery(script)); }};
};

TEST_F(EventSinkTest, NothingReachesThePageBeforeItIsReady) {
  sink.emit("checks://progress", {{"id", "node"}});
  loop.run_pending();
  EXPECT_TRUE(delivered.empty());

  sink.page_ready();
  const auto id = sink.listen("checks://progress", 7);
  sink.emit("checks://progress", {{"id", "npm"}});
  sink.emit("install://done", {{"jobId", "j"}});  // nobody listens: dropped
  EXPECT_TRUE(delivered.empty());                 // delivered on the UI thread only
  loop.run_pending();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].event, "checks://progress");
  EXPECT_EQ(delivered[0].payload, Json({{"id", "npm"}}));
  EXPECT_EQ(delivered[0].targets, Json::array({Json::array({id, 7})}));
}

TEST_F(EventSinkTest, QueuesWhileThePageIsReplacedAndResumesWhenTheReplacementFails) {
  sink.page_ready();
  const auto id = sink.listen("download://progress", 3);
  sink.page_leaving();
  sink.emit("download://progress", {{"downloaded", 1}});
  sink.emit("download://progress", {{"downloaded", 2}});
  loop.run_pending();
  EXPECT_TRUE(delivered.empty());

  sink.page_resumed();  // the old document stayed, with its listener
  loop.run_pending();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].payload["downloaded"], 1);
  EXPECT_EQ(delivered[1].payload["downloaded"], 2);
  EXPECT_EQ(delivered[1].targets, Json::array({Json::array({id, 3})}));
}

TEST_F(EventSinkTest, ANewDocumentStartsWithoutListeners) {
  sink.page_ready();
  sink.listen("install://output", 1);
  sink.page_leaving();
  sink.emit("install://output", {{"line", "old"}});
  // page_ready instead of page_resumed: the queued event and the old listener are both gone,
  // whereas a resumed page would get its events.
  sink.page_ready();
  loop.run_pending();
  EXPECT_TRUE(delivered.empty());
}

TEST_F(EventSinkTest, UnlistenStopsDeliveryToThatListenerOnly) {
  sink.page_ready();
  const auto first = sink.listen("install://output", 1);
  const auto second = sink.listen("install://output", 2);
  sink.unlisten("install://output", first);
  sink.unlisten("install://output", 999);  // unknown ids are ignored
  sink.emit("install://output", {{"line", "x"}});
  loop.run_pending();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].targets, Json::array({Json::array({second, 2})}));
}

TEST_F(EventSinkTest, KeepsEachThreadsOrderAcrossThreads) {
  sink.page_ready();
  sink.listen("install://output", 1);
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int seq = 0; seq < kEach; ++seq) sink.emit("install://output", {{"t", t}, {"seq", seq}});
    });
  }
  // The UI thread keeps delivering while the workers emit.
  std::atomic<bool> done{false};
  // Joining blocks, so it has a thread of its own while the test thread goes on delivering. done
  // is set only after the last worker has ended.
  std::thread joiner([&] {
    for (auto& thread : threads) thread.join();
    done = true;
  });
  while (!done) loop.run_pending();
  joiner.join();
  // A worker may post after the loop last found the queue empty but before done is read as true;
  // this pass picks up such leftovers.
  loop.run_pending();

  ASSERT_EQ(delivered.size(), static_cast<size_t>(kThreads * kEach));
  // The next number expected from each thread, starting at 0 for a thread not seen yet. Events of
  // different threads may interleave freely, but within one thread they must count 0 to 499.
  std::map<int, int> next;
  for (const Delivery& d : delivered) {
    const int t = d.payload["t"];
    EXPECT_EQ(d.payload["seq"].get<int>(), next[t]++) << "thread " << t;
  }
}

TEST(EventSinkScript, EscapesEventNamesAndPayloadsAsJson) {
  // Written raw, the quote in the message would end the string and the rest would become script.
  // Parsing the arguments must give back the same text.
  const std::string script =
      EventSink::delivery_script("log://log", {{"message", "a\");alert(1);//\u2028"}}, {{1, 2}});
  Delivery d = parse_delivery(script);
  EXPECT_EQ(d.event, "log://log");
  EXPECT_EQ(d.payload["message"], "a\");alert(1);//\u2028");
}

}  // namespace
}  // namespace qo::shell
