#include "machine/existing_paths.h"

#include <algorithm>

#include "config/app_config.h"
#include "core/ascii.h"
#include "core/text.h"

namespace qo::machine {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool may_name_path(std::string_view value) {
  if (value.empty() || value.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return false;
  if (is_separator(value.front())) return true;
  if (value.front() == '~') return value.size() == 1 || is_separator(value[1]);
  return value.size() >= 3 && is_ascii_letter(value[0]) && value[1] == ':' &&
         is_separator(value[2]);
}

}  // namespace

bool PathsOnMachine::holds(std::string_view value) const {
  const std::string_view trimmed = text::trim(value);
  if (!may_name_path(trimmed) || (trimmed.front() == '~' && !home_)) return false;
  const std::filesystem::path path = config::expand_home(trimmed, home_);
  const auto there = [&](const std::filesystem::path& what) {
    const auto info = files_.stat(what);
    return info.ok() && info->has_value();
  };
  if (there(path)) return true;
  // A file since removed, or not yet written, in a folder that is there: still a path of the
  // machine, sharing its folders' names with every path beside it. A folder at the top (the
  // root, a drive) says nothing: any text that begins with "/" has it.
  const std::filesystem::path folder = path.parent_path();
  return folder.has_relative_path() && folder != path && there(folder);
}

std::vector<std::string> without_existing_paths(std::vector<std::string> values,
                                                const ExistingPaths& paths) {
  std::erase_if(values, [&](const std::string& value) { return paths.holds(value); });
  return values;
}

}  // namespace qo::machine
