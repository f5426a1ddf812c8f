#pragma once

#include <optional>
#include <string>

#include "support/https_server.h"

namespace qo::test {

// The login a request's "Authorization: Basic" header carries, as "user:password"; nothing when
// it carries none.
std::optional<std::string> basic_login(const RecordedRequest& request);

}  // namespace qo::test
