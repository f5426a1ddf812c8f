#include "remediate/profile_edit.h"

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/utf8.h"
#include "machine/env_sources.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "remediate/backup.h"

namespace qo::remediate {
namespace fs = std::filesystem;

Result<RcLineEdit> comment_out_rc_line(platform::Files& files, const platform::Clock& clock,
                                       std::string_view location,
                                       const std::optional<fs::path>& home,
                                       std::vector<std::string>& backups,
                                       const std::optional<std::string>& expected_line) {
  auto place = machine::parse_location(location, home);
  if (!place) return AppError::invalid_input(fmt::format("unrecognised location {}", location));

  // Held from the reading to the replacement, so another process of the program cannot edit the
  // file in between; a file we may not replace is refused before anything is written.
  auto held = platform::FileEditLock::acquire(place->file);
  if (!held.ok()) return held.error();
  if (Status replaceable = platform::check_replaceable(place->file); !replaceable.ok()) {
    return replaceable.error();
  }
  auto profile = machine::read_profile(files, place->file);
  if (!profile.ok()) return profile.error();
  const auto body = machine::profile_line_text(*profile, place->line);
  if (!body) return AppError::invalid_input(fmt::format("{}: line not found", location));

  if (expected_line && *body != *expected_line) {
    // The same line may set two of the confirmed variables; the first item already disabled it.
    if (*body == fmt::format("{}{}", kRemovedLinePrefix, *expected_line)) {
      return RcLineEdit::AlreadyRemoved;
    }
    return RcLineEdit::Changed;
  }
  const auto edited = machine::comment_out_profile_line(*profile, place->line, kRemovedLinePrefix);
  if (!edited) return AppError::invalid_input(fmt::format("{}: line not found", location));

  auto backup = backup_file(files, place->file, machine::kMaxProfileBytes, clock.wall_now());
  if (!backup.ok()) return backup.error();
  if (*backup) backups.push_back(qo::decode_utf8_lossy((*backup)->string()));

  Status written = files.write_file_atomically(place->file, *edited);
  if (!written.ok()) return written.error();
  return RcLineEdit::CommentedOut;
}

}  // namespace qo::remediate
