// Verification and the running terminals through the headless driver: a temporary home, registry
// store and PATH, fake tools as shell scripts, and a loopback gateway.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "platform/child_process.h"
#include "platform/process_list.h"
#include "platform/registry.h"
#include "support/https_server.h"
#include "support/scratch_folder.h"

namespace qo::app {
namespace {

using testing::DriverHome;
using testing::DriverRun;

// A program started by the test and ended with its whole tree.
struct Started {
  explicit Started(platform::ChildSpec spec) {
    spec.output = platform::ChildOutput::Null;
    auto started = platform::spawn_child(spec);
    EXPECT_TRUE(started.ok()) << started.error().message();
    if (started.ok()) child.emplace(std::move(*started));
  }
  ~Started() {
    if (child) platform::kill_process_tree(child->pid());
  }
  uint32_t pid() const { return child ? static_cast<uint32_t>(child->pid()) : 0; }
  std::optional<platform::ChildProcess> child;
};

// Waits until a process with this parent and name shows in the list; its id, or 0.
uint32_t wait_for_process(uint32_t parent, const std::string& name) {
  for (int tries = 0; tries < 300; ++tries) {
    for (const auto& entry : platform::list_processes()) {
      if (entry.parent == parent && entry.name == name) return entry.pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TEST(TerminalsDriver, ListsTheTerminalsBesideTheProgramOncePerApplication) {
  DriverHome home;
  const auto copy = [&](const char* from, const std::string& to) {
    std::filesystem::copy_file(from, home.path(to));
    return home.path(to);
  };
  // A terminal that started a second process of its own name under it.
  const auto konsole = copy("/bin/sh", "konsole");
  Started terminal(
      {.program = konsole,
       .args = {"konsole", "-c", "'" + konsole.string() + "' -c 'sleep 30; exit 0'; exit 0"}});
  const uint32_t second = wait_for_process(terminal.pid(), "konsole");
  ASSERT_NE(second, 0u);
  // A name longer than the kernel keeps.
  Started server({.program = copy("/bin/sleep", "gnome-terminal-server"),
                  .args = {"gnome-terminal-server", "30"}});
  ASSERT_NE(wait_for_process(platform::current_process_id(), "gnome-terminal-server"), 0u);
  // Not a terminal.
  Started shell({.program = "/bin/bash", .args = {"bash", "-c", "sleep 30; exit 0"}});
  ASSERT_NE(wait_for_process(platform::current_process_id(), "bash"), 0u);

  const DriverRun run = home.run({R"({"id":1,"cmd":"list_running_terminals"})"});
  const json::Value answer = run.answer(1);
  ASSERT_EQ(answer["ok"], true) << json::dump(answer);
  std::vector<std::pair<uint32_t, std::string>> listed;
  for (const auto& terminal : answer["value"]) {
    ASSERT_EQ(terminal.size(), 2u);
    ASSERT_EQ(terminal.begin().key(), "pid");
    listed.emplace_back(terminal["pid"].get<uint32_t>(), terminal["name"].get<std::string>());
  }
  EXPECT_LE(listed.size(), 50u);
  EXPECT_THAT(listed,
              ::testing::Contains(std::pair<uint32_t, std::string>(terminal.pid(), "konsole")));
  EXPECT_THAT(listed, ::testing::Contains(
                          std::pair<uint32_t, std::string>(server.pid(), "gnome-terminal-server")));
  for (const auto& [pid, name] : listed) {
    EXPECT_NE(pid, second);
    EXPECT_NE(pid, shell.pid());
  }
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second, a.first) < std::tie(b.second, b.first);
  }));
}

}  // namespace
}  // namespace qo::app
