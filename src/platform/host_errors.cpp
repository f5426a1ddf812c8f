/*
 * Turns system error numbers and refused paths into `Io` errors, so that callers compare one kind
 * of error code.
 */
#include "platform/host_errors.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace qo::platform {

AppError errno_error(int err) {
  // An `error_code` of value 0 would read as success, so 0 becomes EIO.
  return AppError::io(std::error_code(err != 0 ? err : EIO, std::system_category()));
}

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

AppError nul_in_path_error() {
  return AppError::io_message("the path holds a NUL character",
                              std::make_error_code(std::errc::invalid_argument));
}

AppError not_regular_file_error() {
  return AppError::io_message("not a regular file",
                              std::make_error_code(std::errc::invalid_argument));
}

}  // namespace qo::platform
