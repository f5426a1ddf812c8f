#pragma once

#include "core/json_record.h"

namespace qo {

// The operating system the program reports; this build is always "windows".
enum class Platform { Windows, Macos, Linux, Unknown };
QO_ENUM(Platform, (Windows, "windows"), (Macos, "macos"), (Linux, "linux"), (Unknown, "unknown"))

}  // namespace qo
