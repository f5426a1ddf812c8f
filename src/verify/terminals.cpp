/*
 * Picks the running terminals and editors out of a process snapshot. Processes outside this
 * program's own tree are classified by bundle or name, children named like their parent are folded
 * into it, and the rest is sorted and cut to the limit. The overload without arguments supplies
 * the live snapshot, while list_running_terminals uses the context's scan and masks the names it
 * returns.
 */
#include "verify/terminals.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/text.h"
#include "verify/context.h"

namespace qo::verify {
namespace {

// Process names, lower case and without ".exe", of the terminals and editors of each system.
constexpr std::array<std::string_view, 12> kWindowsNames = {
    "windowsterminal", "wt",        "cmd",   "powershell",  "pwsh", "mintty",
    "git-bash",        "alacritty", "hyper", "wezterm-gui", "code", "cursor"};
constexpr std::array<std::string_view, 11> kMacosNames = {
    "terminal", "iterm2",      "warp",    "hyper", "alacritty", "kitty",
    "wezterm",  "wezterm-gui", "ghostty", "code",  "cursor"};
constexpr std::array<std::string_view, 11> kLinuxNames = {
    "gnome-terminal-server", "konsole", "xterm", "tilix", "xfce4-terminal", "alacritty", "kitty",
    "wezterm-gui",           "ghostty", "code",  "cursor"};

std::span<const std::string_view> terminal_names(Platform system) {
  switch (system) {
    case Platform::Windows: return kWindowsNames;
    case Platform::Macos: return kMacosNames;
    case Platform::Linux: return kLinuxNames;
    // An unknown system gets an empty table, so none of its processes is classified.
    case Platform::Unknown: break;
  }
  return {};
}

// macOS applications, recognised by the bundle their executable lies in.
struct Bundle {
  std::string_view folder;
  std::string_view name;
};
constexpr std::array<Bundle, 10> kMacosBundles = {{
    {"Terminal.app", "Terminal"},
    {"iTerm.app", "iTerm2"},
    {"Warp.app", "Warp"},
    {"Hyper.app", "Hyper"},
    {"Alacritty.app", "Alacritty"},
    {"kitty.app", "kitty"},
    {"WezTerm.app", "WezTerm"},
    {"Ghostty.app", "Ghostty"},
    {"Visual Studio Code.app", "Visual Studio Code"},
    {"Cursor.app", "Cursor"},
}};

// The bundle whose "Contents/MacOS" folder directly holds the executable.
std::optional<std::string> bundle_name(std::string_view executable) {
  for (const Bundle& bundle : kMacosBundles) {
    // The leading "/" demands the whole folder name: "MyTerminal.app" does not match
    // "Terminal.app".
    const std::string marker = "/" + std::string(bundle.folder) + "/Contents/MacOS/";
    const auto at = executable.find(marker);
    if (at == std::string_view::npos) continue;
    // "/Applications/iTerm.app/Contents/MacOS/iTerm2" leaves "iTerm2" and matches; a rest such as
    // "bin/tool" lies deeper and does not.
    if (executable.substr(at + marker.size()).find('/') == std::string_view::npos) {
      return std::string(bundle.name);
    }
  }
  return std::nullopt;
}

// The program and every process below it, at any depth.
std::set<uint32_t> own_family(const std::vector<platform::ProcessEntry>& snapshot, uint32_t self) {
  std::set<uint32_t> family{self};
  // A child may be listed before its parent, so passes repeat until one adds nothing. With self 10
  // and entries 30 (parent 20), then 20 (parent 10), the first pass adds 20, the second 30, and
  // the third ends the loop. The set only grows, so even a cycle of parents terminates.
  for (std::size_t before = 0; before != family.size();) {
    before = family.size();
    for (const auto& process : snapshot) {
      if (process.parent && family.contains(*process.parent)) family.insert(process.pid);
    }
  }
  return family;
}

struct Candidate {
  std::optional<uint32_t> parent;
  std::string name;
};

}  // namespace

std::optional<std::string> classify_terminal_process(Platform system,
                                                     const platform::ProcessEntry& process) {
  // The bundle is tried first; without a match the process name still decides.
  if (system == Platform::Macos && process.executable) {
    if (auto name = bundle_name(*process.executable)) return name;
  }
  const std::string_view trimmed = text::trim(process.name);
  std::string key = to_lower_ascii(trimmed);
  // Only the lookup key is shortened and lowered: "Cmd.exe" is found as "cmd" but returned as
  // "Cmd.exe".
  if (key.ends_with(".exe")) key.resize(key.size() - 4);
  const auto names = terminal_names(system);
  if (std::find(names.begin(), names.end(), key) == names.end()) return std::nullopt;
  // The same text as in the bundle table, so the parent comparison in the scan works whichever way
  // the name was found.
  if (key == "code") return "Visual Studio Code";
  return std::string(trimmed);
}

std::vector<TerminalProcess> scan_terminal_processes(
    const std::vector<platform::ProcessEntry>& snapshot, uint32_t self, Platform system) {
  const std::set<uint32_t> family = own_family(snapshot, self);
  std::map<uint32_t, Candidate> candidates;
  for (const auto& process : snapshot) {
    if (family.contains(process.pid)) continue;
    if (auto name = classify_terminal_process(system, process)) {
      candidates.insert_or_assign(process.pid, Candidate{process.parent, std::move(*name)});
    }
  }
  // A multi-process application (an editor's helpers, a terminal's second window process) is
  // listed once, under its top process: a child named like its parent is left out.
  std::vector<TerminalProcess> terminals;
  for (const auto& [pid, candidate] : candidates) {
    if (candidate.parent) {
      const auto parent = candidates.find(*candidate.parent);
      // The parent is looked up among all candidates, not just those kept, so a same-named chain
      // 10, 20, 30 leaves only 10. A shell under a differently named terminal stays listed.
      if (parent != candidates.end() && parent->second.name == candidate.name) continue;
    }
    terminals.push_back({pid, candidate.name});
  }
  std::sort(terminals.begin(), terminals.end(), [](const auto& a, const auto& b) {
    return std::tie(a.name, a.pid) < std::tie(b.name, b.pid);
  });
  // Cut after sorting, so the entries dropped are the last by name, not by process id.
  if (terminals.size() > kMaxTerminals) terminals.resize(kMaxTerminals);
  return terminals;
}

std::vector<TerminalProcess> scan_terminal_processes() {
  // The names follow the system whose list is read, whatever system the program reports.
  const auto system = json::parse_enum<Platform>(platform::process_list_system());
  // A system name that does not parse becomes Unknown, which gives an empty list instead of an
  // error.
  return scan_terminal_processes(platform::list_processes(), platform::current_process_id(),
                                 system.value_or(Platform::Unknown));
}

std::vector<TerminalProcess> list_running_terminals(const VerifyContext& ctx) {
  std::vector<TerminalProcess> terminals = ctx.scan_terminals();
  for (TerminalProcess& terminal : terminals) terminal.name = ctx.secrets.mask(terminal.name);
  return terminals;
}

}  // namespace qo::verify
