// The process list read from this machine.
#include "platform/process_list.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

std::optional<ProcessEntry> find_process(uint32_t pid) {
  for (const ProcessEntry& entry : list_processes()) {
    if (entry.pid == pid) return entry;
  }
  return std::nullopt;
}

// The arguments the kernel shows for a process: empty until its new image has laid them out.
std::string command_line(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child's entry once it runs `file`: until then it still carries this program's image, and
// the kernel names the new executable a moment before it lays out the new arguments.
std::optional<ProcessEntry> entry_running(const ChildProcess& child, const std::string& file) {
  const auto pid = static_cast<uint32_t>(child.pid());
  for (int tries = 0; tries < 3000; ++tries) {
    auto entry = find_process(pid);
    if (entry && entry->executable && entry->executable->ends_with("/" + file) &&
        command_line(pid).starts_with(file + '\0')) {
      return find_process(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

ChildProcess start_copy_of_sleep(const qo::testing::ScratchFolder& scratch,
                                 const std::string& file) {
  const auto copy = scratch.path() / file;
  std::filesystem::copy_file("/bin/sleep", copy);
  auto child = spawn_child({.program = copy, .args = {file, "30"}, .output = ChildOutput::Null});
  EXPECT_TRUE(child.ok()) << child.error().message();
  return std::move(*child);
}

TEST(ProcessList, ListsChildrenWithParentExecutableAndTheirWholeName) {
  qo::testing::ScratchFolder scratch;
  struct Case {
    std::string file;
    std::string name;  // as listed
  };
  // The kernel keeps 15 bytes of a name: a longer name is completed from the executable's.
  const std::vector<Case> cases{
      {"short-name", "short-name"},
      {"gnome-terminal-server", "gnome-terminal-server"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"xfce4-terminal", "xfce4-terminal"},
  };
  for (const auto& c : cases) {
    ChildProcess child = start_copy_of_sleep(scratch, c.file);
    const auto entry = entry_running(child, c.file);
    ASSERT_TRUE(entry) << c.file;
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->parent, current_process_id());
    EXPECT_EQ(entry->executable, (scratch.path() / c.file).string());
  }
  EXPECT_EQ(find_process(current_process_id())->executable,
            std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(ProcessList, ACutNameIsCompletedFromTheFirstArgumentWhenTheExecutableNoLongerSays) {
  qo::testing::ScratchFolder scratch;
  ChildProcess child = start_copy_of_sleep(scratch, "gnome-terminal-server");
  ASSERT_TRUE(entry_running(child, "gnome-terminal-server"));
  std::filesystem::rename(scratch.path() / "gnome-terminal-server", scratch.path() / "renamed");
  const auto entry = find_process(static_cast<uint32_t>(child.pid()));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->executable, (scratch.path() / "renamed").string());
  EXPECT_EQ(entry->name, "gnome-terminal-server");
}

}  // namespace
}  // namespace qo::platform
