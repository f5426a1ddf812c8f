#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qo::platform {

// The running process's variable `name` (exact name, as this host compares them), when it is set
// and its value is valid UTF-8 text.
std::optional<std::string> process_env(std::string_view name);

// Every variable of the running process whose name and value are valid UTF-8 text, in the order
// the process holds them.
std::vector<std::pair<std::string, std::string>> process_environment();

// Every "NAME=value" entry of the running process as it holds them, whatever their encoding: what
// a child inherits.
std::vector<std::string> raw_process_environment();

}  // namespace qo::platform
