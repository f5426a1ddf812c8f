#include "remediate/backup.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"

namespace qo::remediate {
namespace fs = std::filesystem;

namespace {

constexpr int kLastNumber = 999;

Result<std::string> read_whole(const fs::path& path) {
  errno = 0;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr)
    return AppError::io(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  std::string bytes;
  char buffer[16 * 1024];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
  const int err = std::ferror(in) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(in);
  if (err != 0) return AppError::io(std::error_code(err, std::generic_category()));
  return bytes;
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

Result<std::optional<fs::path>> backup_file(const fs::path& path) {
  return backup_file(path, std::chrono::system_clock::now());
}

Result<std::optional<fs::path>> backup_file(const fs::path& path,
                                            std::chrono::system_clock::time_point now) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::optional<fs::path>{};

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
  auto content = read_whole(path);
  if (!content.ok()) return content.error();
  auto placed = platform::write_new_file(names, *content, path);
  if (!placed.ok()) return placed.error();
  if (*placed) return placed;
  return AppError::io_message(
      fmt::format("no free backup name left for {} in {} (every number up to {} is taken)", name,
                  stamp, kLastNumber),
      std::make_error_code(std::errc::file_exists));
}

}  // namespace qo::remediate
