/*
 * Makes a uniquely named folder under the system's temporary directory and removes it with its
 * contents when the owning object is destroyed.
 */
#include "platform/run_folder.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "core/build_info.h"

namespace qo::platform {

Result<std::unique_ptr<RunFolder>> RunFolder::make() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return AppError::io(ec);
  // mkdtemp picks a fresh name and makes the folder with mode 0700.
  std::string name = (temp / (std::string(kAppIdentifier) + "-XXXXXX")).string();
  // The X's are overwritten in place, so `name` then holds the real path.
  if (::mkdtemp(name.data()) == nullptr) {
    return AppError::io(std::error_code(errno, std::generic_category()));
  }
  return std::unique_ptr<RunFolder>(new RunFolder(std::filesystem::path(name)));
}

RunFolder::~RunFolder() {
  std::error_code ec;
  // The `error_code` form reports failure without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qo::platform
