#pragma once

// How a repair quotes the registry's failures.

#include <string>

#include "core/app_error.h"

namespace qo::remediate {

// The system's own text of a registry failure, without the "io error: " of the error's message.
inline std::string system_text(const AppError& error) {
  return error.kind() == AppError::Kind::Io ? error.text() : error.message();
}

}  // namespace qo::remediate
