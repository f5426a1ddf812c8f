#include "remediate/backup.h"

#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/utf8.h"

namespace qo::remediate {
namespace fs = std::filesystem;

namespace {

constexpr int kLastNumber = 999;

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

Result<std::optional<fs::path>> backup_file(platform::Files& files, const fs::path& path,
                                            std::uint64_t limit,
                                            std::chrono::system_clock::time_point now,
                                            platform::FileMode mode) {
  const auto info = files.stat(path);
  if (!info.ok() || !*info || (*info)->kind != platform::FileKind::File) {
    return std::optional<fs::path>{};
  }

  const std::string stamp = backup_stamp(now);
  std::string name = path.has_filename() ? qo::decode_utf8_lossy(path.filename().string()) : "file";
  if (name.empty()) name = "file";
  const fs::path folder = path.parent_path();

  std::vector<fs::path> names;
  names.reserve(kLastNumber);
  for (int n = 1; n <= kLastNumber; ++n) {
    names.push_back(folder / (n == 1 ? fmt::format("{}.quorvalent-{}.bak", name, stamp)
                                     : fmt::format("{}.quorvalent-{}-{}.bak", name, stamp, n)));
  }
  // Written whole under a temporary name and then linked to the first free name, so a backup is
  // complete or absent and no existing backup (ours or a concurrent one) is ever overwritten.
  auto content = files.read_file(path, limit);
  if (!content.ok()) return content.error();
  auto placed = files.write_new_file(names, *content, path, mode);
  if (!placed.ok()) return placed.error();
  if (*placed) return placed;
  return AppError::io_message(
      fmt::format("no free backup name left for {} in {} (every number up to {} is taken)", name,
                  stamp, kLastNumber),
      std::make_error_code(std::errc::file_exists));
}

}  // namespace qo::remediate
