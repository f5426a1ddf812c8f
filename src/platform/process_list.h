#pragma once

// The processes running on this machine, as one snapshot: what the terminal list shows and what
// ending a process tree looks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo::platform {

struct ProcessEntry {
  uint32_t pid = 0;
  std::optional<uint32_t> parent;
  // The process name as the system reports it (UTF-8, invalid bytes as U+FFFD).
  std::string name;
  // The executable's path, when the system lets us see it.
  std::optional<std::string> executable;
  bool operator==(const ProcessEntry&) const = default;
};

// Every process running now, in the system's listing order. A process that ends while the list is
// taken is left out. On this host the name is the kernel's short name, cut at 15 bytes; a name of
// exactly that length is completed from the base name of the executable, or else of the first
// argument, when that begins with it ("gnome-terminal-" becomes "gnome-terminal-server").
// Never fails: an unreadable list is empty.
std::vector<ProcessEntry> list_processes();

// The id of the running process.
uint32_t current_process_id();

// The operating system whose process names `list_processes` reports, as the settings name
// platforms ("windows", "macos", "linux").
std::string_view process_list_system();

}  // namespace qo::platform
