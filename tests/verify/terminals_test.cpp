// The terminals still running: which processes count, which are folded together, and the order.
#include "verify/terminals.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/patience.h"
#include "support/scratch_folder.h"

namespace qo::verify {
namespace {

using platform::ProcessEntry;

constexpr uint32_t kSelf = 500;

ProcessEntry process(uint32_t pid, std::optional<uint32_t> parent, std::string name,
                     std::optional<std::string> executable = std::nullopt) {
  return {.pid = pid, .parent = parent, .name = std::move(name), .executable = executable};
}

TEST(ClassifyTerminal, UsesOnlyTheTableOfTheGivenSystem) {
  struct Case {
    Platform system;
    ProcessEntry process;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases{
      {Platform::Windows, process(1, {}, "WindowsTerminal.exe"), "WindowsTerminal.exe"},
      {Platform::Windows, process(1, {}, " CMD.EXE "), "CMD.EXE"},
      {Platform::Windows, process(1, {}, "Code.exe"), "Visual Studio Code"},
      {Platform::Windows, process(1, {}, "git-bash.exe"), "git-bash.exe"},
      {Platform::Windows, process(1, {}, "mintty.exe"), "mintty.exe"},
      {Platform::Windows, process(1, {}, "wezterm-gui.exe"), "wezterm-gui.exe"},
      {Platform::Windows, process(1, {}, "OpenConsole.exe"), std::nullopt},
      {Platform::Windows, process(1, {}, "conhost.exe"), std::nullopt},
      {Platform::Windows, process(1, {}, "bash.exe"), std::nullopt},
      {Platform::Windows, process(1, {}, "wezterm.exe"), std::nullopt},
      {Platform::Windows, process(1, {}, "konsole"), std::nullopt},
      {Platform::Linux, process(1, {}, "konsole"), "konsole"},
      {Platform::Linux, process(1, {}, "code"), "Visual Studio Code"},
      {Platform::Linux, process(1, {}, "bash"), std::nullopt},
      {Platform::Linux, process(1, {}, "cmd.exe"), std::nullopt},
      {Platform::Unknown, process(1, {}, "xterm"), std::nullopt},
      // macOS: the bundle that directly holds the executable decides, before the name.
      {Platform::Macos,
       process(1, {}, "Electron", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"),
       "Visual Studio Code"},
      {Platform::Macos, process(1, {}, "iTerm2", "/Applications/iTerm.app/Contents/MacOS/iTerm2"),
       "iTerm2"},
      {Platform::Macos,
       process(1, {}, "helper", "/Applications/iTerm.app/Contents/MacOS/sub/helper"), std::nullopt},
      {Platform::Macos, process(1, {}, "kitty", "/usr/local/bin/kitty"), "kitty"},
      {Platform::Linux,
       process(1, {}, "x", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_terminal_process(c.system, c.process), c.name) << c.process.name;
  }
}

TEST(ScanTerminals, FoldsSameNamedChildrenAndLeavesOutTheProgramsOwnFamily) {
  const std::vector<ProcessEntry> snapshot{
      process(kSelf, 1, "quorvalent-onboarding"),
      process(30, 1, "WindowsTerminal.exe"),
      process(31, 30, "cmd.exe"),
      process(40, 1, "Code.exe"),
      process(41, 40, "Code.exe"),
      process(45, 41, "Code.exe"),
      process(42, 40, "pwsh.exe"),
      // Two unrelated shells of one name are both listed, lower id first.
      process(61, 60, "pwsh.exe"),
      process(51, 50, "pwsh.exe"),
      // The program's own shells, however deep, and a web view child.
      process(501, kSelf, "pwsh.exe"),
      process(502, 501, "cmd.exe"),
      process(503, 502, "WindowsTerminal.exe"),
      process(504, kSelf, "Code.exe"),
      process(10, 1, "conhost.exe"),
  };
  const std::vector<TerminalProcess> expected{
      {31, "cmd.exe"},  {42, "pwsh.exe"},           {51, "pwsh.exe"},
      {61, "pwsh.exe"}, {40, "Visual Studio Code"}, {30, "WindowsTerminal.exe"},
  };
  // Byte order: upper case before lower case.
  std::vector<TerminalProcess> sorted = expected;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return std::tie(a.name, a.pid) < std::tie(b.name, b.pid);
  });
  EXPECT_EQ(scan_terminal_processes(snapshot, kSelf, Platform::Windows), sorted);
  EXPECT_EQ(sorted.front().name, "Visual Studio Code");
  EXPECT_TRUE(scan_terminal_processes({}, kSelf, Platform::Windows).empty());
}

TEST(ScanTerminals, KeepsTheFirstFiftyByNameThenId) {
  std::vector<ProcessEntry> snapshot;
  for (uint32_t i = 0; i < 60; ++i) {
    // Ids falling while names rise, so neither order alone gives the answer.
    snapshot.push_back(process(1000 - i, {}, i % 2 == 0 ? "xterm" : "konsole"));
  }
  const auto listed = scan_terminal_processes(snapshot, kSelf, Platform::Linux);
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.front(), (TerminalProcess{941, "konsole"}));
  EXPECT_EQ(listed[29], (TerminalProcess{999, "konsole"}));
  EXPECT_EQ(listed[30], (TerminalProcess{942, "xterm"}));
  EXPECT_EQ(listed.back(), (TerminalProcess{980, "xterm"}));
}

TEST(ScanTerminals, OnThisMachineLeavesOutItsOwnChildren) {
  qo::testing::ScratchFolder scratch;
  std::filesystem::copy_file("/bin/sleep", scratch.path() / "xterm");
  auto child = platform::spawn_child({.program = scratch.path() / "xterm",
                                      .args = {"xterm", "30"},
                                      .output = platform::ChildOutput::Null});
  ASSERT_TRUE(child.ok());
  const auto pid = static_cast<uint32_t>(child->pid());
  // The list does see the child under that name, once it runs the copy.
  ASSERT_TRUE(qo::testing::eventually([&] {
    return std::ranges::any_of(platform::list_processes(), [&](const auto& entry) {
      return entry.pid == pid && entry.name == "xterm";
    });
  })) << "the child never showed in the list under its name";
  for (const auto& terminal : scan_terminal_processes()) EXPECT_NE(terminal.pid, pid);
}

}  // namespace
}  // namespace qo::verify
