#pragma once

// The terminals and editors still running: after the environment or a tool's settings changed,
// these are the windows the user must close and open again to see the change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "core/platform_kind.h"
#include "platform/process_list.h"

namespace qo::verify {

struct TerminalProcess {
  uint32_t pid = 0;
  std::string name;
  bool operator==(const TerminalProcess&) const = default;
};
QO_RECORD(TerminalProcess, pid, name)

// At most this many terminals are reported.
inline constexpr std::size_t kMaxTerminals = 50;

// The display name of a terminal or editor process, or nothing when `process` is neither. Only
// the name table of `system` is consulted (and, on macOS, the application bundles).
std::optional<std::string> classify_terminal_process(Platform system,
                                                     const platform::ProcessEntry& process);

// The terminals of one snapshot, leaving out the process `self` and all its descendants: one
// entry per multi-process application (its top process), by name and then id, at most 50.
std::vector<TerminalProcess> scan_terminal_processes(
    const std::vector<platform::ProcessEntry>& snapshot, uint32_t self, Platform system);

// The terminals running now, beside this program. Blocks for one process snapshot; never fails.
std::vector<TerminalProcess> scan_terminal_processes();

struct VerifyContext;

// The list_running_terminals command: the terminals the context's scan finds.
std::vector<TerminalProcess> list_running_terminals(const VerifyContext& ctx);

}  // namespace qo::verify
