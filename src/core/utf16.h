#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qo {

// The UTF-8 text that UTF-16 code units spell, each unpaired surrogate as U+FFFD.
std::string decode_utf16_lossy(const std::vector<uint16_t>& units);

}  // namespace qo
