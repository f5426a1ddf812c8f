#include "remediate/backup.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/utf8.h"

namespace qo::remediate {
namespace fs = std::filesystem;

namespace {

constexpr int kLastNumber = 999;

enum class Claim { Taken, Claimed };

// Creates `candidate` only when nothing exists under that name, so no other backup (ours or a
// concurrent one) is ever overwritten.
Result<Claim> claim_name(const fs::path& candidate) {
  errno = 0;
  std::FILE* file = std::fopen(candidate.c_str(), "wbx");
  if (file == nullptr) {
    int err = errno;
    if (err == EEXIST) return Claim::Taken;
    return AppError::io(std::error_code(err != 0 ? err : EIO, std::generic_category()));
  }
  std::fclose(file);
  return Claim::Claimed;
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

  for (int n = 1; n <= kLastNumber; ++n) {
    std::string leaf = n == 1 ? fmt::format("{}.quorvalent-{}.bak", name, stamp)
                              : fmt::format("{}.quorvalent-{}-{}.bak", name, stamp, n);
    fs::path candidate = folder / leaf;
    auto claim = claim_name(candidate);
    if (!claim.ok()) return claim.error();
    if (*claim == Claim::Taken) continue;

    // The claimed (empty) name is ours. It takes the file's mode (writable for the copy) before
    // any content arrives, so a private profile's backup is never readable by others; the copy
    // then fills it and sets the mode exactly.
    auto abandon = [&](std::error_code error) {
      std::error_code ignored;
      fs::remove(candidate, ignored);
      return AppError::io(error);
    };
    const fs::perms mode = fs::status(path, ec).permissions();
    if (ec) return abandon(ec);
    fs::permissions(candidate, (mode & fs::perms::all) | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
    if (ec) return abandon(ec);
    fs::copy_file(path, candidate, fs::copy_options::overwrite_existing, ec);
    if (ec) return abandon(ec);
    return std::optional<fs::path>{candidate};
  }
  return AppError::io_message(
      fmt::format("no free backup name left for {} in {} (every number up to {} is taken)", name,
                  stamp, kLastNumber),
      std::make_error_code(std::errc::file_exists));
}

}  // namespace qo::remediate
