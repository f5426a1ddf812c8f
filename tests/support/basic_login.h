#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/https_server.h"

namespace qo::test {

// The login a request's "Authorization: Basic" header carries, as "user:password"; nothing when
// it carries none.
std::optional<std::string> basic_login(const RecordedRequest& request);

// The bytes in base64, padded, as that header carries a login.
std::string base64_of(std::string_view bytes);

}  // namespace qo::test
