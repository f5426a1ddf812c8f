#include "platform/program_lookup.h"

#include <algorithm>
#include <unordered_set>

#include "core/ascii.h"

namespace qo::platform {
namespace {

// The file names to try for `program` in one place, in order.
std::vector<std::string> candidate_names(std::string_view program,
                                         const std::vector<std::string>& extensions) {
  std::vector<std::string> names;
  const bool has_listed_extension =
      std::any_of(extensions.begin(), extensions.end(),
                  [&](const std::string& ext) { return iends_with_ascii(program, ext); });
  if (!has_listed_extension) {
    for (const auto& ext : extensions) names.push_back(std::string(program) + ext);
  }
  names.emplace_back(program);
  return names;
}

std::optional<std::filesystem::path> first_executable(const Files& files,
                                                      const std::filesystem::path& folder,
                                                      const std::vector<std::string>& names) {
  for (const auto& name : names) {
    std::filesystem::path candidate = folder.empty() ? std::filesystem::path(name) : folder / name;
    if (files.is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Whether a PATH entry may hold a program: it is a folder, or it cannot be told (a fault other than
// its absence), in which case its names are tried as always. The entry is looked at without the
// separators at its end, which name the same folder.
bool may_hold_programs(const Files& files, std::string_view entry) {
  const std::size_t end = entry.find_last_not_of("/\\");
  const std::string_view folder =
      end == std::string_view::npos ? entry.substr(0, 1) : entry.substr(0, end + 1);
  const auto info = files.stat(std::filesystem::path(folder));
  return !info.ok() || (*info && (*info)->kind == FileKind::Folder);
}

// Hands each entry of `path_text` that may hold a program to `visit`, in order, each folder once
// (an entry named again was looked in already), until `visit` answers true.
template <class Visit>
void visit_path_folders(const Files& files, std::string_view path_text, const Visit& visit) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(
      static_cast<std::size_t>(std::count(path_text.begin(), path_text.end(), kPathListSeparator)) +
      1);
  for (std::size_t start = 0; start <= path_text.size();) {
    std::size_t end = path_text.find(kPathListSeparator, start);
    if (end == std::string_view::npos) end = path_text.size();
    const std::string_view entry = path_text.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || !seen.insert(entry).second || !may_hold_programs(files, entry)) continue;
    if (visit(std::filesystem::path(entry))) return;
  }
}

// The PATH of `env` as it is held, whatever its encoding: its folders are file names, not text.
std::string path_bytes(const Environment& env) {
  static constexpr std::string_view kPrefix = "PATH=";
  for (auto& entry : env.raw()) {
    if (entry.starts_with(kPrefix)) return entry.substr(kPrefix.size());
  }
  return {};
}

}  // namespace

std::vector<std::string> split_path_list(std::string_view path_text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= path_text.size()) {
    std::size_t end = path_text.find(kPathListSeparator, start);
    if (end == std::string_view::npos) end = path_text.size();
    if (end > start) entries.emplace_back(path_text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool has_path_separator(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos;
}

std::vector<std::string> executable_extensions(const Environment& env) {
  auto pathext = env.get("PATHEXT");
  if (!pathext) return {".cmd", ".exe", ".bat"};
  return split_path_list(*pathext);
}

std::vector<std::string> program_file_names(std::string_view program, const Environment& env) {
  return candidate_names(program, executable_extensions(env));
}

std::optional<std::filesystem::path> search_program(const Files& files, std::string_view program,
                                                    std::string_view path_text,
                                                    const Environment& env) {
  if (program.empty()) return std::nullopt;
  const auto names = program_file_names(program, env);
  if (has_path_separator(program)) return first_executable(files, {}, names);
  std::optional<std::filesystem::path> found;
  visit_path_folders(files, path_text, [&](const std::filesystem::path& folder) {
    found = first_executable(files, folder, names);
    return found.has_value();
  });
  return found;
}

PathFolders::PathFolders(const Files& files, std::string_view path_text) {
  visit_path_folders(files, path_text, [this](std::filesystem::path folder) {
    folders_.push_back(std::move(folder));
    return false;
  });
}

std::optional<std::filesystem::path> PathFolders::find(const Files& files, std::string_view program,
                                                       const Environment& env) const {
  if (program.empty()) return std::nullopt;
  const auto names = program_file_names(program, env);
  if (has_path_separator(program)) return first_executable(files, {}, names);
  for (const auto& folder : folders_) {
    if (auto hit = first_executable(files, folder, names)) return hit;
  }
  return std::nullopt;
}

std::filesystem::path npm_program_folder(const std::filesystem::path& prefix) {
  return prefix / "bin";
}

std::optional<std::filesystem::path> search_env_path(const Files& files, std::string_view program,
                                                     const Environment& env) {
  return search_program(files, program, path_bytes(env), env);
}

}  // namespace qo::platform
