/*
 * Reads environment variables from two registry keys and PowerShell profile files, and turns
 * values, paths and lines into text for display. Registry environments are read through
 * read_environment_values, profiles through read_profile_file, which limits the size and decodes
 * the bytes before the text is split into lines and matched against the watched names.
 * display_location and parse_location are two halves of one format and must change together.
 * Nothing is cached, so each read sees the store or file as it is at that moment.
 */
#include "machine/env_sources.h"

#include <array>
#include <charconv>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/environment.h"
#include "process/fresh_env.h"

namespace qo::machine {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The lines of a profile that assign one of `watched`, each hit named as the list spells it.
std::vector<ProfileHit> watched_assignments(const std::vector<ProfileLine>& lines,
                                            const std::vector<std::string>& watched) {
  std::vector<ProfileHit> hits;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& name : assigned_names(lines[i].body)) {
      for (const std::string& w : watched) {
        if (text::iequals_ascii(w, name)) {
          // The index becomes a line number counted from 1. The break gives one hit per assigned
          // name even when the watched list holds that name in two spellings; the earlier spelling
          // is reported.
          hits.push_back({w, i + 1});
          break;
        }
      }
    }
  }
  return hits;
}

}  // namespace

std::string mask_value(std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  // The characters are read once, keeping where the last four begin: a typed key may be many
  // megabytes long, and is never listed character by character.
  std::array<std::size_t, 4> last{};
  std::size_t count = 0;
  for (std::size_t at = 0; at < trimmed.size(); at += text::head_length(trimmed.substr(at), 1)) {
    // A ring of four start offsets: character n goes to slot n % 4. After 10 characters the slots
    // hold the starts of characters 8, 9, 6 and 7, counted from 0, and count % 4 = 2 names the
    // oldest, character 6, where the last four begin.
    last[count++ % last.size()] = at;
  }
  if (count == 0) return {};
  // Short values are hidden whole, since 3 + 4 shown characters would leave at most one of 8
  // unseen. From 9 on the ends show: "abcdefghi" becomes "abc****fghi". The four stars are fixed,
  // so they do not tell the length.
  if (count <= 8) return std::string(count, '*');
  std::string out(trimmed.substr(0, text::head_length(trimmed, 3)));
  out += "****";
  out += trimmed.substr(last[count % last.size()]);
  return out;
}

bool is_conflicting_env_var_name(std::string_view name) {
  const std::string upper = text::to_upper_ascii(text::trim(name));
  // The leading underscore is part of each suffix: "my_base_url" matches, a bare "BASE_URL" does
  // not.
  for (std::string_view suffix : {"_API_KEY", "_BASE_URL", "_AUTH_TOKEN", "_API_BASE"})
    if (ends_with(upper, suffix)) return true;
  return false;
}

Result<std::map<std::string, std::string>> read_environment_values(
    const platform::RegistryReader& registry, platform::RegistryRoot root, std::string_view key) {
  auto values = process::read_registry_values(registry, root, key);
  if (!values.ok() && values.error().io_code() == std::errc::no_such_file_or_directory) {
    return std::map<std::string, std::string>();
  }
  return values;
}

std::optional<std::string> lookup_env_value(const std::map<std::string, std::string>& values,
                                            std::string_view name) {
  if (auto it = values.find(std::string(name)); it != values.end()) return it->second;
  for (const auto& [key, value] : values)
    if (text::iequals_ascii(key, name)) return value;
  return std::nullopt;
}

std::vector<std::optional<std::string>> lookup_env_values(
    const std::map<std::string, std::string>& values, const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> found(names.size());
  // Indexes into names that have no exact match. Working by index keeps each result in its name's
  // place, and a name listed twice is filled in twice.
  std::vector<std::size_t> unfound;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto it = values.find(names[i]); it != values.end()) {
      found[i] = it->second;
    } else {
      unfound.push_back(i);
    }
  }
  for (auto entry = values.begin(); entry != values.end() && !unfound.empty(); ++entry) {
    // The predicate also stores the value. An index leaves the list at its first match, so map
    // order decides as in lookup_env_value: with both "PATH" and "Path" in the map, "path" gets
    // the value of "PATH". Once the list is empty the outer loop stops early.
    std::erase_if(unfound, [&](std::size_t i) {
      if (!text::iequals_ascii(entry->first, names[i])) return false;
      found[i] = entry->second;
      return true;
    });
  }
  return found;
}

Result<RegistryEnvironment> read_registry_environment(const platform::RegistryReader& registry) {
  auto user = read_environment_values(registry, platform::RegistryRoot::CurrentUser,
                                      platform::kUserEnvironmentKey);
  if (!user.ok()) return user.error();
  auto machine = read_environment_values(registry, platform::RegistryRoot::LocalMachine,
                                         platform::kMachineEnvironmentKey);
  if (!machine.ok()) return machine.error();
  return RegistryEnvironment{std::move(*user), std::move(*machine)};
}

Result<std::optional<std::string>> read_user_env_value(const platform::RegistryReader& registry,
                                                       std::string_view name) {
  auto values = read_environment_values(registry, platform::RegistryRoot::CurrentUser,
                                        platform::kUserEnvironmentKey);
  if (!values.ok()) return values.error();
  return lookup_env_value(*values, name);
}

unsigned ansi_code_page(const platform::RegistryReader& registry) {
  const auto value =
      registry.read_value(platform::RegistryRoot::LocalMachine,
                          "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP");
  // A failed read and an absent value are treated alike, so callers get a usable number and no
  // error.
  if (!value.ok() || !*value) return kDefaultAnsiCodePage;
  const std::optional<std::string> text = (*value)->as_text();
  if (!text) return kDefaultAnsiCodePage;
  const std::string_view digits = text::trim(*text);
  unsigned code_page = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code_page);
  // The digits must fill the whole trimmed text: " 936 " gives 936, while "936x" stops before the
  // end and gives the default. So do empty text, a number too large for unsigned, and 0.
  if (ec != std::errc() || end != digits.data() + digits.size() || code_page == 0) {
    return kDefaultAnsiCodePage;
  }
  return code_page;
}

std::vector<fs::path> powershell_profile_candidates(const std::optional<fs::path>& home,
                                                    const platform::Environment& env) {
  std::vector<fs::path> candidates;
  if (!home) return candidates;
  std::vector<fs::path> bases{*home};
  // Added only after the home folder, and not at all when that is unknown. Two bases with two
  // folders and two files each make 8 candidates, one base makes 4.
  if (auto one_drive = env.get("OneDrive")) bases.emplace_back(*one_drive);
  for (const auto& base : bases) {
    for (const char* folder : {"PowerShell", "WindowsPowerShell"}) {
      for (const char* file : {"profile.ps1", "Microsoft.PowerShell_profile.ps1"}) {
        candidates.push_back(base / "Documents" / folder / file);
      }
    }
  }
  return candidates;
}

std::vector<fs::path> powershell_profile_paths(const platform::Files& files,
                                               const std::optional<fs::path>& home,
                                               const platform::Environment& env) {
  std::vector<fs::path> found;
  for (auto& candidate : powershell_profile_candidates(home, env)) {
    const auto info = files.stat(candidate);
    // A folder of that name, or a path whose stat fails, is dropped without an error.
    if (info.ok() && *info && (*info)->kind == platform::FileKind::File) {
      found.push_back(std::move(candidate));
    }
  }
  return found;
}

ProfileRead read_profile_file(const platform::Files& files, const fs::path& file) {
  ProfileRead read;
  auto too_large = [&] {
    read.status = ProfileReadStatus::TooLarge;
    return read;
  };
  auto bytes = files.read_file(file, kMaxProfileBytes);
  if (!bytes.ok()) {
    // Passing the limit shows up as an ordinary read error, so it has to be picked out before the
    // remaining errors are filed as Unreadable.
    if (bytes.error().io_code() == std::errc::file_too_large) return too_large();
    read.status = ProfileReadStatus::Unreadable;
    read.error = bytes.error();
    return read;
  }
  auto decoded = decode_profile_text(*bytes);
  if (!decoded) {
    read.status = ProfileReadStatus::Undecodable;
    return read;
  }
  read.profile = std::move(*decoded);
  return read;
}

Result<DecodedProfile> read_profile(const platform::Files& files, const fs::path& file) {
  ProfileRead read = read_profile_file(files, file);
  switch (read.status) {
    case ProfileReadStatus::Read: return std::move(read.profile);
    case ProfileReadStatus::Unreadable:
      return read.error.value_or(AppError::io(std::make_error_code(std::errc::io_error)));
    case ProfileReadStatus::Undecodable:
      return AppError::io_message("stream did not contain valid UTF-8");
    case ProfileReadStatus::TooLarge: return platform::too_large_file_error(kMaxProfileBytes);
  }
  // Reached only if the status is none of the values named above; it gives that path a return
  // value.
  return AppError::io(std::make_error_code(std::errc::io_error));
}

ProfileScan scan_profile_lines(const platform::Files& files, const fs::path& file,
                               const std::vector<std::string>& watched) {
  ProfileScan scan;
  ProfileRead read = read_profile_file(files, file);
  scan.status = read.status;
  // The status is copied first, so a caller can tell an unread file from one without hits.
  if (read.status == ProfileReadStatus::Read)
    scan.hits = watched_assignments(profile_lines(read.profile.text), watched);
  return scan;
}

std::vector<ProfileAssignment> find_profile_assignments(const platform::Files& files,
                                                        const fs::path& file,
                                                        const std::optional<fs::path>& home,
                                                        const std::vector<std::string>& watched) {
  std::vector<ProfileAssignment> found;
  ProfileRead read = read_profile_file(files, file);
  if (read.status != ProfileReadStatus::Read) return found;
  const auto lines = profile_lines(read.profile.text);
  for (ProfileHit& hit : watched_assignments(lines, watched)) {
    // hit.line counts from 1, so line - 1 leads back to the entry. This holds only because the
    // hits were made from this same list of lines.
    found.push_back({std::move(hit.name), display_location(file, home, hit.line),
                     std::string(lines[hit.line - 1].body)});
  }
  return found;
}

std::string display_path(const fs::path& file, const std::optional<fs::path>& home) {
  if (home) {
    auto f = file.begin();
    auto h = home->begin();
    // Compares whole path components, not characters, so "/home/ab/x" does not count as lying
    // under "/home/a". The file system is not asked: links and ".." are compared as written.
    for (; h != home->end(); ++h) {
      if (h->empty()) continue;  // a trailing separator on the home folder
      if (f == file.end() || *f != *h) break;
      ++f;
    }
    // The break leaves h before the end, so this is true only when each non-empty part of the home
    // folder matched; f then stands at the first part below it.
    if (h == home->end()) {
      fs::path rest;
      for (; f != file.end(); ++f) rest /= *f;
      std::string shown = "~/" + text::valid_utf8(rest.generic_string());
      // Where the platform does not treat a backslash as a separator, generic_string leaves it in,
      // so it is replaced here.
      for (char& c : shown)
        if (c == '\\') c = '/';
      return shown;
    }
  }
  return text::valid_utf8(file.string());
}

std::string display_location(const fs::path& file, const std::optional<fs::path>& home,
                             size_t line) {
  return display_path(file, home) + ":" + std::to_string(line);
}

std::optional<ProfileLocation> parse_location(std::string_view location,
                                              const std::optional<fs::path>& home) {
  // The last colon is the one before the line number; a Windows path has an earlier one.
  // "C:\a.ps1:12" splits into "C:\a.ps1" and "12".
  const std::size_t colon = location.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view path_text = location.substr(0, colon);
  std::string_view number_text = location.substr(colon + 1);
  // from_chars accepts no plus sign, so one is removed first: "+12" reads as 12, while "++12"
  // still fails.
  if (number_text.starts_with('+')) number_text.remove_prefix(1);
  if (number_text.empty()) return std::nullopt;
  std::size_t number = 0;
  auto [end, ec] =
      std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  // Trailing characters, a minus sign or a number too large for size_t make the whole location
  // invalid.
  if (ec != std::errc() || end != number_text.data() + number_text.size()) return std::nullopt;
  if (path_text.starts_with("~/")) {
    if (!home) return std::nullopt;
    // Skips the two characters of "~/" and puts the rest under the home folder, undoing what
    // display_path did.
    return ProfileLocation{*home / fs::path(path_text.substr(2)), number};
  }
  return ProfileLocation{fs::path(path_text), number};
}

}  // namespace qo::machine
