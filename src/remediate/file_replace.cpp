/*
 * Resolves the target, fills a temporary sibling and renames it into place; once the temporary is
 * open, any failure removes it and returns the error.
 */
#include "remediate/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "core/app_error.h"

namespace qo::remediate {
namespace fs = std::filesystem;

namespace {

// An errno of 0 becomes EIO, since a code of 0 would read as success.
AppError errno_error(int err) {
  return AppError::io(std::error_code(err != 0 ? err : EIO, std::generic_category()));
}

}  // namespace

Status replace_file_contents(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  const fs::path target = fs::canonical(file, ec);
  if (ec) return AppError::io(ec);
  const fs::perms mode = fs::status(target, ec).permissions();
  if (ec) return AppError::io(ec);

  const fs::path temp =
      target.parent_path() / ("." + target.filename().string() + ".quorvalent-" +
                              boost::uuids::to_string(boost::uuids::random_generator()()) + ".tmp");
  errno = 0;
  // The "x" makes the open fail if the name already exists, so no other file is overwritten.
  std::FILE* out = std::fopen(temp.c_str(), "wbx");
  if (out == nullptr) return errno_error(errno);

  auto abandon = [&](AppError error) -> Status {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error;
  };

  // The old file's mode before any content arrives, so a private profile is never readable by
  // others through its replacement.
  fs::permissions(temp, mode, fs::perm_options::replace, ec);
  if (ec) {
    std::fclose(out);
    return abandon(AppError::io(ec));
  }

  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // The flush comes first in the condition so that it runs even after a short write.
  written = std::fflush(out) == 0 && written;
  // Saved now because fclose may overwrite errno.
  int write_errno = errno;
  // Closing can still report a write error; it counts only when none came before, so the earlier
  // code is kept.
  if (std::fclose(out) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) return abandon(errno_error(write_errno));

  fs::rename(temp, target, ec);
  if (ec) return abandon(AppError::io(ec));
  return {};
}

}  // namespace qo::remediate
