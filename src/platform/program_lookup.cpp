#include "platform/program_lookup.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include <boost/unordered/unordered_flat_set.hpp>

#include "core/ascii.h"

namespace qo::platform {
namespace {

// Names looked up by a view of their text, with no copy made for the look-up.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};
using NameSet = boost::unordered_flat_set<std::string, NameHash, std::equal_to<>>;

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

// Tells whether PATH entries may hold programs, listing the folder that holds an entry once for all
// the entries in it: an entry its folder does not list is not there, and takes no look of its own,
// so the entries of a long PATH in a few folders take a look each at those folders only.
class EntryCheck {
 public:
  explicit EntryCheck(const Files& files) : files_(files) {}

  // Whether the entry is a folder, or cannot be told to be none (a fault other than its absence),
  // in which case its names are tried as always. The entry is looked at without the separators at
  // its end, which name the same folder.
  bool may_hold_programs(std::string_view entry) {
    const std::size_t end = entry.find_last_not_of('/');
    const std::string_view path =
        end == std::string_view::npos ? entry.substr(0, 1) : entry.substr(0, end + 1);
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
      const std::string_view name = path.substr(slash + 1);
      // A folder lists neither itself nor its parent.
      if (name != "." && name != "..") {
        const Folder& holder = folder(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
        if (holder.absent) return false;
        if (holder.names && !holder.names->contains(name)) return false;
      }
    }
    const auto info = files_.stat(std::filesystem::path(path));
    return !info.ok() || (*info && (*info)->kind == FileKind::Folder);
  }

 private:
  struct Folder {
    bool absent = false;
    // Its entries' names; none when it could not be listed for another reason than its absence.
    std::optional<NameSet> names;
  };

  const Folder& folder(std::string_view path) {
    const auto [found, added] = folders_.try_emplace(std::string(path));
    if (!added) return found->second;
    auto listed = files_.list_folder(std::filesystem::path(path));
    if (listed.ok()) {
      NameSet names;
      for (const FolderEntry& entry : *listed) names.insert(entry.name);
      found->second.names = std::move(names);
    } else {
      const std::error_code code = listed.error().io_code();
      found->second.absent =
          code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory;
    }
    return found->second;
  }

  const Files& files_;
  std::unordered_map<std::string, Folder> folders_;
};

// Hands each entry of `path_text` that may hold a program to `visit`, in order, each folder once
// (an entry named again was looked in already), until `visit` answers true.
template <class Visit>
void visit_path_folders(const Files& files, std::string_view path_text, const Visit& visit) {
  EntryCheck check(files);
  boost::unordered_flat_set<std::string_view, std::hash<std::string_view>> seen;
  seen.reserve(
      static_cast<std::size_t>(std::count(path_text.begin(), path_text.end(), kPathListSeparator)) +
      1);
  for (std::size_t start = 0; start <= path_text.size();) {
    std::size_t end = path_text.find(kPathListSeparator, start);
    if (end == std::string_view::npos) end = path_text.size();
    const std::string_view entry = path_text.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || !seen.insert(entry).second || !check.may_hold_programs(entry)) continue;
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
