/*
 * Copies variables out of the live C environment on each call, as checked UTF-8 text or raw bytes;
 * without a lock, no thread may change it meanwhile.
 */
#include "platform/process_env.h"

#include <cstdlib>
#include <cstring>

#include "core/utf8.h"

extern char** environ;

namespace qo::platform {

std::optional<std::string> process_env(std::string_view name) {
  // `getenv` needs a terminating zero, which a view may lack.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::vector<std::pair<std::string, std::string>> process_environment() {
  std::vector<std::pair<std::string, std::string>> vars;
  // `environ` itself can be null, as after `clearenv`.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The first "=" splits, so "A=b=c" gives "A" and "b=c".
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = text.substr(0, eq);
    std::string_view value = text.substr(eq + 1);
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
    vars.emplace_back(std::string(name), std::string(value));
  }
  return vars;
}

std::vector<std::string> raw_process_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Entries without "=" or with invalid UTF-8 are kept here.
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace qo::platform
