#pragma once

#include <string>

namespace qo {

// A new random version 4 UUID, hyphenated, in lower case.
std::string new_uuid_v4();

}  // namespace qo
