#pragma once

// The records of the two repairs shown as plans: the environment-variable clean-up and the PATH
// repair. A plan travels to the page, is shown to the user in full and comes back unchanged when
// the user confirms; the apply commands rebuild it from the machine and refuse what differs.

#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "core/platform_kind.h"
#include "machine/env_snapshot.h"

namespace qo::remediate {

enum class EnvCleanupAction {
  DeleteUserRegistry,
  DeleteMachineRegistry,
  CommentOutRcLine,
  LaunchctlUnsetenv,
  None,
};
QO_ENUM(EnvCleanupAction, (DeleteUserRegistry, "delete_user_registry"),
        (DeleteMachineRegistry, "delete_machine_registry"),
        (CommentOutRcLine, "comment_out_rc_line"), (LaunchctlUnsetenv, "launchctl_unsetenv"),
        (None, "none"))

// One place where a variable is set, with what removing it means. `value` carries the full value
// (registry and process items) because the confirmation shows it whole; it is never logged.
struct EnvCleanupItem {
  std::string name;
  machine::EnvVarSource source;
  std::optional<std::string> value;
  std::optional<std::string> line;
  EnvCleanupAction action = EnvCleanupAction::None;
  std::string displayCommand;
  bool operator==(const EnvCleanupItem&) const = default;
};
QO_RECORD(EnvCleanupItem, name, source, value, line, action, displayCommand)

struct EnvCleanupPlan {
  Platform platform = Platform::Windows;
  std::vector<EnvCleanupItem> items;
  bool requiresAdmin = false;
  bool operator==(const EnvCleanupPlan&) const = default;
};
QO_RECORD(EnvCleanupPlan, platform, items, requiresAdmin)

struct EnvCleanupResult {
  std::vector<std::string> removed;
  std::vector<std::string> failed;
  std::vector<std::string> backups;
  bool operator==(const EnvCleanupResult&) const = default;
};
QO_RECORD(EnvCleanupResult, removed, failed, backups)

struct PathRepairPlan {
  std::string dir;
  Platform platform = Platform::Windows;
  std::string location;
  std::string displayCommand;
  bool alreadyPresent = false;
  bool createsBackup = false;
  bool operator==(const PathRepairPlan&) const = default;
};
QO_RECORD(PathRepairPlan, dir, platform, location, displayCommand, alreadyPresent, createsBackup)

struct PathRepairResult {
  bool changed = false;
  std::string location;
  std::optional<std::string> backupPath;
  bool operator==(const PathRepairResult&) const = default;
};
QO_RECORD(PathRepairResult, changed, location, backupPath)

}  // namespace qo::remediate
