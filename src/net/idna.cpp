#include "net/idna.h"

#include <memory>

#include <idn2.h>

#include "core/app_error.h"

namespace qo::net {

Result<std::string> domain_to_ascii(std::string_view domain) {
  // The library reads up to the first NUL; a name with one must not pass as what precedes it.
  if (domain.find('\0') != std::string_view::npos) {
    return AppError::other("invalid international domain name: NUL character");
  }
  const std::string input(domain);
  char* output = nullptr;
  // Nontransitional: "ß" and the like stay themselves, as the URL standard has them.
  const int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL);
  const std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  if (rc != IDN2_OK || output == nullptr) {
    return AppError::other(std::string("invalid international domain name: ") + idn2_strerror(rc));
  }
  return std::string(output);
}

}  // namespace qo::net
