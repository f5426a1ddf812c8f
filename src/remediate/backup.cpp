#include "remediate/backup.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/utf8.h"

namespace qo::remediate {
namespace fs = std::filesystem;

namespace {

constexpr int kLastNumber = 999;
constexpr std::string_view kInfix = ".quorvalent-";
constexpr std::string_view kSuffix = ".bak";
constexpr std::size_t kStampLength = 15;

// The file's name as backups carry it: as text, U+FFFD for what is not UTF-8, "file" when the
// path has no name.
std::string name_in_backups(const fs::path& file) {
  std::string name = file.has_filename() ? qo::decode_utf8_lossy(file.filename().string()) : "";
  return name.empty() ? "file" : name;
}

struct BackupName {
  std::string stamp;  // "%Y%m%d-%H%M%S"
  int number = 1;     // the plain name counts as 1
};

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number_at(std::string_view s, std::size_t pos, std::size_t len) {
  int n = 0;
  for (const char c : s.substr(pos, len)) n = n * 10 + (c - '0');
  return n;
}

bool valid_stamp(std::string_view s) {
  if (s.size() != kStampLength || s[8] != '-' || !digits(s.substr(0, 8)) || !digits(s.substr(9))) {
    return false;
  }
  const int month = number_at(s, 4, 2), day = number_at(s, 6, 2);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && number_at(s, 9, 2) < 24 &&
         number_at(s, 11, 2) < 60 && number_at(s, 13, 2) < 61;
}

// The parts of "{stamp}.bak" or "{stamp}-{n}.bak" (what follows the prefix).
std::optional<BackupName> parse_backup_name(std::string_view rest) {
  if (!rest.ends_with(kSuffix)) return std::nullopt;
  rest.remove_suffix(kSuffix.size());
  BackupName name{.stamp = std::string(rest.substr(0, kStampLength))};
  if (!valid_stamp(name.stamp)) return std::nullopt;
  rest.remove_prefix(kStampLength);
  if (rest.empty()) return name;
  if (rest[0] != '-') return std::nullopt;
  rest.remove_prefix(1);
  if (!digits(rest) || rest.size() > 3 || rest[0] == '0') return std::nullopt;
  name.number = number_at(rest, 0, rest.size());
  if (name.number < 2) return std::nullopt;
  return name;
}

// Every entry beside `file` named as one of its backups, whatever it is.
std::vector<std::pair<BackupName, platform::FolderEntry>> backup_entries(
    const platform::Files& files, const fs::path& file) {
  const std::string prefix = backup_prefix(file);
  const auto entries = files.list_folder(file.parent_path());
  std::vector<std::pair<BackupName, platform::FolderEntry>> found;
  if (!entries.ok()) return found;
  for (const platform::FolderEntry& entry : *entries) {
    if (!entry.name.starts_with(prefix)) continue;
    if (auto parsed = parse_backup_name(std::string_view(entry.name).substr(prefix.size()))) {
      found.emplace_back(std::move(*parsed), entry);
    }
  }
  return found;
}

// The names a new backup of `file` made at `now` may take, in order: above the highest number of
// that second that anything beside the file holds, so that a newer backup never takes a name
// below an older one's (a restore frees the names it consumes). What cannot be listed holds none.
std::vector<fs::path> free_names(const platform::Files& files, const fs::path& file,
                                 std::chrono::system_clock::time_point now) {
  const std::string stamp = backup_stamp(now);
  int highest = 0;
  for (const auto& [name, entry] : backup_entries(files, file)) {
    if (name.stamp == stamp) highest = std::max(highest, name.number);
  }
  const std::string prefix = backup_prefix(file);
  const fs::path folder = file.parent_path();
  std::vector<fs::path> names;
  for (int n = highest + 1; n <= kLastNumber; ++n) {
    names.push_back(folder / (n == 1 ? fmt::format("{}{}{}", prefix, stamp, kSuffix)
                                     : fmt::format("{}{}-{}{}", prefix, stamp, n, kSuffix)));
  }
  return names;
}

AppError no_name_left(const fs::path& file, std::chrono::system_clock::time_point now) {
  return AppError::io_message(
      fmt::format("no free backup name left for {} in {} (every number up to {} is taken)",
                  name_in_backups(file), backup_stamp(now), kLastNumber),
      std::make_error_code(std::errc::file_exists));
}

}  // namespace

std::string backup_stamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto secs = floor<seconds>(now);
  auto days = floor<std::chrono::days>(secs);
  year_month_day date{days};
  hh_mm_ss time{secs - days};
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::string backup_prefix(const fs::path& file) {
  return name_in_backups(file) + std::string(kInfix);
}

std::vector<fs::path> list_backups(const platform::Files& files, const fs::path& file) {
  auto found = backup_entries(files, file);
  std::erase_if(found, [](const auto& entry) {
    return entry.second.kind != platform::FileKind::File || entry.second.link;
  });
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first.stamp != b.first.stamp) return a.first.stamp > b.first.stamp;
    return a.first.number > b.first.number;
  });
  std::vector<fs::path> paths;
  paths.reserve(found.size());
  for (const auto& entry : found) paths.push_back(file.parent_path() / entry.second.name);
  return paths;
}

Result<std::optional<fs::path>> backup_file(platform::Files& files, const fs::path& path,
                                            std::uint64_t limit,
                                            std::chrono::system_clock::time_point now,
                                            platform::FileMode mode) {
  const auto info = files.stat(path);
  if (!info.ok() || !*info || (*info)->kind != platform::FileKind::File) {
    return std::optional<fs::path>{};
  }
  // Written whole under a temporary name and then linked to the first free name, so a backup is
  // complete or absent and no existing backup (ours or a concurrent one) is ever overwritten.
  auto content = files.read_file(path, limit);
  if (!content.ok()) return content.error();
  auto placed = files.write_new_file(free_names(files, path, now), *content, path, mode);
  if (!placed.ok()) return placed.error();
  if (*placed) return placed;
  return no_name_left(path, now);
}

Result<fs::path> name_as_backup(platform::Files& files, const fs::path& copy, const fs::path& file,
                                std::chrono::system_clock::time_point now) {
  auto placed = files.move_to_free_name(copy, free_names(files, file, now));
  if (!placed.ok()) return placed.error();
  if (*placed) return **placed;
  return no_name_left(file, now);
}

}  // namespace qo::remediate
