#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"

namespace qo::platform {

// The separator between the folders of a PATH text (and the extensions of PATHEXT) on this host.
inline constexpr char kPathListSeparator = ':';

// The entries of a PATH text in order. Empty entries are left out: an empty entry would mean the
// current folder, and a program search never looks there by accident.
std::vector<std::string> split_path_list(std::string_view path_text);

// True when the text contains "/" or "\".
bool has_path_separator(std::string_view text);

// The extensions listed in the environment's PATHEXT, in order; ".cmd", ".exe", ".bat" when it is
// unset (a session without PATHEXT still runs "node.exe").
std::vector<std::string> executable_extensions(const Environment& env);

// The file names tried for `program` in one folder, in order: the program with each executable
// extension (unless it already ends in one), then the name as it is. Every lookup of a program,
// on a PATH or in a known folder, tries exactly these. The extensions are those of `env`.
std::vector<std::string> program_file_names(std::string_view program, const Environment& env);

// The command search: a name with a folder part is tried where it stands; a bare name in each
// folder of `path_text` in order, each time under the names of `program_file_names`; the first
// executable regular file of `files` wins. An empty PATH text finds nothing for a bare name. The
// extensions tried are those of `env`.
//
// A folder named again further on was looked in already, and an entry that is no folder holds no
// program: each entry is looked at once, and its names tried only when it is a folder, so a search
// takes a step per entry of a long PATH, not one per name tried in each.
std::optional<std::filesystem::path> search_program(const Files& files, std::string_view program,
                                                    std::string_view path_text,
                                                    const Environment& env);

// The folders of a PATH text that a search looks in, found once for many searches: each entry at
// its first place, when it is a folder as `files` had it when the list was made. A search through
// the list finds what `search_program` finds on the same PATH text, and looks at no other entry.
class PathFolders {
 public:
  PathFolders(const Files& files, std::string_view path_text);

  // `program` as `search_program` finds it on the PATH text of the list.
  std::optional<std::filesystem::path> find(const Files& files, std::string_view program,
                                            const Environment& env) const;

 private:
  std::vector<std::filesystem::path> folders_;
};

// The folder where npm puts the command launchers of global packages under its global prefix:
// on Windows the prefix itself, on this host its "bin" subfolder.
std::filesystem::path npm_program_folder(const std::filesystem::path& prefix);

// `search_program` on the PATH of `env`.
std::optional<std::filesystem::path> search_env_path(const Files& files, std::string_view program,
                                                     const Environment& env);

}  // namespace qo::platform
