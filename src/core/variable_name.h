#pragma once

// The characters of an environment variable's name, as a PowerShell "$env:NAME" reads one: the one
// test for every reader of a variable's name.

#include "core/ascii.h"

namespace qo {

inline bool is_variable_name_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

}  // namespace qo
