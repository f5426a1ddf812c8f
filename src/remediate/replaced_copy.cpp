#include "remediate/replaced_copy.h"

#include <string>
#include <string_view>
#include <system_error>

#include "core/app_error.h"
#include "remediate/backup.h"

namespace qo::remediate {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOfApply = "replaced";
constexpr std::string_view kOfRestore = ".replaced";
constexpr std::string_view kOfNothing = ".replaced-nothing";

fs::path copy_of_apply(const fs::path& file) {
  return file.parent_path() / (backup_prefix(file) + std::string(kOfApply));
}

// What a name beside `file` tells of an edit that did not finish, if it is one of its copies.
std::optional<ReplacedCopy> parse_copy(const fs::path& file, const std::string& name) {
  const fs::path folder = file.parent_path();
  const std::string prefix = backup_prefix(file);
  if (!name.starts_with(prefix)) return std::nullopt;
  if (name == prefix + std::string(kOfApply)) return ReplacedCopy{.copy = folder / name};
  for (const std::string_view ending : {kOfRestore, kOfNothing}) {
    if (name.ends_with(ending) && name.size() > prefix.size() + ending.size()) {
      return ReplacedCopy{.copy = folder / name,
                          .consumed = folder / name.substr(0, name.size() - ending.size()),
                          .of_nothing = ending == kOfNothing};
    }
  }
  return std::nullopt;
}

// Whether the file holds exactly `bytes` now.
bool holds(const platform::Files& files, const fs::path& file, const std::string& bytes,
           std::uint64_t limit) {
  const auto now = files.read_file(file, limit);
  return now.ok() && *now == bytes;
}

// Whether the edit that left `kept` had put its new file in place. An apply had unless the file
// still holds what the copy holds (if the apply wrote the same text again, undoing it changes
// nothing one can see). A restore had once its consumed backup is gone, or while the file holds
// that backup's text (if it held that text already, finishing is undoing).
bool took_place(const platform::Files& files, const fs::path& file, const ReplacedCopy& kept,
                std::uint64_t limit) {
  if (!kept.consumed) {
    const auto copy = files.read_file(kept.copy, limit);
    return !copy.ok() || !holds(files, file, *copy, limit);
  }
  const auto consumed = files.stat(*kept.consumed);
  if (consumed.ok() && !*consumed) return true;
  const auto restored = files.read_file(*kept.consumed, limit);
  return restored.ok() && holds(files, file, *restored, limit);
}

// A copy that a host without a rename that never overwrites had linked as the newest backup
// already, before a kill kept it from removing the copy's own name.
bool named_already(const platform::Files& files, const fs::path& file, const fs::path& copy) {
  const auto backups = list_backups(files, file);
  if (backups.empty()) return false;
  const auto of_copy = files.stat(copy);
  const auto newest = files.stat(backups.front());
  return of_copy.ok() && newest.ok() && *of_copy && *newest &&
         (*of_copy)->identity == (*newest)->identity;
}

}  // namespace

Result<std::optional<ReplacedCopy>> keep_replaced_copy(platform::Files& files, const fs::path& file,
                                                       const std::optional<fs::path>& consumed,
                                                       std::uint64_t limit) {
  const auto info = files.stat(file);
  const bool there = info.ok() && *info && (*info)->kind == platform::FileKind::File;
  if (!there && !consumed) return std::optional<ReplacedCopy>{};
  ReplacedCopy kept{.consumed = consumed, .of_nothing = !there};
  if (!consumed) {
    kept.copy = copy_of_apply(file);
  } else {
    kept.copy = consumed->string() + std::string(there ? kOfRestore : kOfNothing);
  }
  if (!there) {
    if (Status made = files.create_new_file(kept.copy); !made.ok()) return made.error();
    return std::optional<ReplacedCopy>{std::move(kept)};
  }
  auto content = files.read_file(file, limit);
  if (!content.ok()) return content.error();
  auto placed = files.write_new_file({kept.copy}, *content, file, platform::FileMode::OwnerOnly);
  if (!placed.ok()) return placed.error();
  if (!*placed) {
    return AppError::io_message(kept.copy.filename().string() + " is in the way",
                                std::make_error_code(std::errc::file_exists));
  }
  return std::optional<ReplacedCopy>{std::move(kept)};
}

Result<std::optional<fs::path>> settle_replaced_copy(platform::Files& files, const fs::path& file,
                                                     const ReplacedCopy& kept,
                                                     std::chrono::system_clock::time_point now) {
  // The consumed backup goes first: while it is still listed, the copy must not be.
  if (kept.consumed) {
    if (Status removed = files.remove_file(*kept.consumed); !removed.ok()) return removed.error();
  }
  if (kept.of_nothing) {
    if (Status removed = files.remove_file(kept.copy); !removed.ok()) return removed.error();
    return std::optional<fs::path>{};
  }
  if (named_already(files, file, kept.copy)) {
    const auto newest = list_backups(files, file).front();
    if (Status removed = files.remove_file(kept.copy); !removed.ok()) return removed.error();
    return std::optional<fs::path>{newest};
  }
  auto named = name_as_backup(files, kept.copy, file, now);
  if (!named.ok()) return named.error();
  return std::optional<fs::path>{std::move(*named)};
}

void drop_replaced_copy(platform::Files& files, const ReplacedCopy& kept) {
  (void)files.remove_file(kept.copy);
}

Status finish_interrupted_edits(platform::Files& files, const fs::path& file, std::uint64_t limit,
                                std::chrono::system_clock::time_point now) {
  const auto entries = files.list_folder(file.parent_path());
  if (!entries.ok()) return {};
  for (const platform::FolderEntry& entry : *entries) {
    if (entry.kind != platform::FileKind::File || entry.link) continue;
    const auto kept = parse_copy(file, entry.name);
    if (!kept) continue;
    if (!took_place(files, file, *kept, limit)) {
      if (Status removed = files.remove_file(kept->copy); !removed.ok()) return removed;
      continue;
    }
    if (auto settled = settle_replaced_copy(files, file, *kept, now); !settled.ok()) {
      return settled.error();
    }
  }
  return {};
}

}  // namespace qo::remediate
