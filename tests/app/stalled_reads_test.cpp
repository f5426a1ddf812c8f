// Reads that may never end (a FIFO as ~/.npmrc, a stalled network home) wait on the blocking pool:
// the window's thread and the asynchronous commands go on meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "process/command_runner.h"

namespace qo::app {
namespace {

using namespace std::chrono_literals;
using testing::TempApp;

// A command invoked from a thread of its own, as the window's thread would: `returned` is ready
// once `invoke` gave the thread back, `answer` once the command answered.
struct Started {
  std::future<void> returned;
  std::future<InvokeReply> answer;
};

Started start(Dispatcher& dispatcher, std::string name, json::Value args) {
  auto answered = std::make_shared<std::promise<InvokeReply>>();
  Started started{.answer = answered->get_future()};
  started.returned = std::async(std::launch::async, [&dispatcher, name, args, answered] {
    dispatcher.invoke(name, args,
                      [answered](InvokeReply reply) { answered->set_value(std::move(reply)); });
  });
  return started;
}

bool ready(std::future<InvokeReply>& answer, std::chrono::milliseconds wait = 0ms) {
  return answer.wait_for(wait) == std::future_status::ready;
}

// A FIFO as ~/.npmrc never answers a read while a writer holds it open and writes nothing. With
// `npm prefix -g` failing, the npm prefix fallback of the tool checks and of verification, and the
// diagnosis rules, all wait on it.
TEST(StalledReads, AFifoAsNpmrcStallsNeitherTheWindowNorTheAsynchronousCommands) {
  TempApp app;
  auto npm = std::make_shared<process::ScriptedRunner>();
  npm->on("npm", process::ScriptedRun::prints("", 1));
  app.runner = npm;
  app.start();
  const auto npmrc = app.root.path() / ".npmrc";
  ASSERT_EQ(::mkfifo(npmrc.c_str(), 0600), 0);
  const auto home = app.root.path().string();

  std::vector<Started> stalled;
  stalled.push_back(
      start(*app.dispatcher, "diagnose",
            {{"request", {{"symptoms", {{{"kind", "command_not_found"}, {"tool", "codex"}}}}}}}));
  // As many tool checks as there are asynchronous workers, and a verification of a missing tool.
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(start(*app.dispatcher, "run_env_check", {{"id", "codex"}}));
  }
  stalled.push_back(start(*app.dispatcher, "verify_setup", {{"request", {{"tool", "codex"}}}}));

  // A writer can open the FIFO once a reader has; held open, it keeps every reader waiting for
  // bytes that never come.
  int writer = -1;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
    writer = ::open(npmrc.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(writer, 0) << "nothing read ~/.npmrc";
  std::this_thread::sleep_for(200ms);  // the other readers reach the FIFO too

  EXPECT_EQ(stalled[0].returned.wait_for(20s), std::future_status::ready)
      << "diagnose held the window's thread";
  const auto dir = app.root.path() / "tools" / "bin";
  std::filesystem::create_directories(dir);
  Started plan = start(*app.dispatcher, "plan_path_repair", {{"dir", dir.string()}});
  Started info = start(*app.dispatcher, "get_app_info", json::Value::object());
  EXPECT_TRUE(ready(plan.answer, 20s)) << "plan_path_repair waited for the FIFO";
  EXPECT_TRUE(ready(info.answer, 20s)) << "get_app_info waited for the FIFO";
  for (auto& command : stalled) EXPECT_FALSE(ready(command.answer));

  // Let every reader go: each sees an empty file, also one that comes to the FIFO later.
  if (writer >= 0) ::close(writer);
  const auto all_answered = [&] {
    for (auto& command : stalled) {
      if (!ready(command.answer)) return false;
    }
    return true;
  };
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!all_answered() && std::chrono::steady_clock::now() < give_up) {
    const int late = ::open(npmrc.c_str(), O_WRONLY | O_NONBLOCK);
    if (late >= 0) ::close(late);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(all_answered());

  // The answers are those of an empty ~/.npmrc.
  const InvokeReply diagnosed = stalled[0].answer.get();
  ASSERT_TRUE(diagnosed.ok) << json::dump(diagnosed.value);
  ASSERT_EQ(diagnosed.value.size(), 1u);
  EXPECT_EQ(diagnosed.value[0]["code"], "path.not_refreshed");
  EXPECT_EQ(diagnosed.value[0]["params"]["dir"], home + "/AppData/Roaming/npm");
  for (std::size_t i = 1; i <= 4; ++i) {
    const InvokeReply checked = stalled[i].answer.get();
    ASSERT_TRUE(checked.ok) << json::dump(checked.value);
    EXPECT_EQ(checked.value["code"], "tool.missing");
  }
  const InvokeReply verified = stalled[5].answer.get();
  ASSERT_TRUE(verified.ok) << json::dump(verified.value);
  EXPECT_EQ(verified.value["cli"]["errorClass"], "command_not_found");
  EXPECT_EQ(verified.value["diagnoses"][0]["params"]["dir"], home + "/AppData/Roaming/npm");
}

}  // namespace
}  // namespace qo::app
