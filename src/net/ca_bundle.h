#pragma once

// The certificates a client trusts: the system's, and for tests one more CA file.

#include <optional>
#include <string>

#include "core/result.h"
#include "platform/files.h"

namespace qo::net {

// The transfer layer's default certificate folder, if it has one and it is there. Looked up once,
// after the transfer layer is set up.
const std::optional<std::string>& system_ca_folder();

// The CA file `extra_path` names (QO_EXTRA_CA_FILE), after the system's CA bundle as the transfer
// layer would load it unless the system's certificates come from its folder; both read from
// `files`. A failure is `AppError::Network`.
Result<std::string> bundle_with_extra_ca(const platform::Files& files,
                                         const std::string& extra_path);

}  // namespace qo::net
