#pragma once

// The places where an environment variable is set on this machine: the user and machine
// environment keys of the registry and the PowerShell profiles, read whole, and how a value or a
// profile line is shown. The environment-variable check and the clean-up of conflicting variables
// read the same places through these functions, so what the check reports is exactly what the
// clean-up finds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/result.h"
#include "machine/profile_text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace qo::machine {

// The masked form of a variable's value: trimmed; empty stays empty; 1 to 8 characters become
// that many "*"; longer values keep their first 3 and last 4 characters around "****".
std::string mask_value(std::string_view value);

// A variable that overrides the tools' own gateway settings: the name, trimmed and in upper case,
// ends with "_API_KEY", "_BASE_URL", "_AUTH_TOKEN" or "_API_BASE". Proxy variables are not.
bool is_conflicting_env_var_name(std::string_view name);

// The location texts of the two registry sources.
inline constexpr std::string_view kUserEnvLocation = "HKCU\\Environment";
inline constexpr std::string_view kMachineEnvLocation =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The text values of a registry key (string, expandable string and multi-string values, the
// latter's parts joined by line feeds; references left unexpanded), by name. A missing key gives
// the empty map; values of other types are skipped. A store that cannot be read is its error: an
// unreadable store is not an empty machine.
Result<std::map<std::string, std::string>> read_environment_values(
    const platform::RegistryReader& registry, platform::RegistryRoot root, std::string_view key);

// The value of `name` in an environment map: the exact name first, then the first name in map
// order that matches ignoring ASCII letter case.
std::optional<std::string> lookup_env_value(const std::map<std::string, std::string>& values,
                                            std::string_view name);
// The value of each of `names` as `lookup_env_value` finds it, from one pass over `values`
// however many names are looked for.
std::vector<std::optional<std::string>> lookup_env_values(
    const std::map<std::string, std::string>& values, const std::vector<std::string>& names);

// Both registry environments, read now.
struct RegistryEnvironment {
  std::map<std::string, std::string> user;
  std::map<std::string, std::string> machine;
};

// The user and the machine environment values; the first store that cannot be read is the error.
Result<RegistryEnvironment> read_registry_environment(const platform::RegistryReader& registry);

// The user environment's value of `name` (letter case ignored as in `lookup_env_value`); nothing
// when it is not set there.
Result<std::optional<std::string>> read_user_env_value(const platform::RegistryReader& registry,
                                                       std::string_view name);

// The ANSI code page of a machine whose store names none: Windows' own default, which reads
// every byte as one character, ASCII as itself.
inline constexpr unsigned kDefaultAnsiCodePage = 1252;

// The machine's ANSI code page: the decimal number of the value "ACP" of HKLM
// "SYSTEM\CurrentControlSet\Control\Nls\CodePage"; `kDefaultAnsiCodePage` when the store names
// none.
unsigned ansi_code_page(const platform::RegistryReader& registry);

// The PowerShell profile files that exist, in the order the shells load them: under the home
// folder, then under the folder "OneDrive" of `env` names when it is set, each
// "Documents/PowerShell" and "Documents/WindowsPowerShell" with "profile.ps1" and
// "Microsoft.PowerShell_profile.ps1". Empty when the home folder is unknown.
std::vector<std::filesystem::path> powershell_profile_paths(
    const platform::Files& files, const std::optional<std::filesystem::path>& home,
    const platform::Environment& env);
// Every place `powershell_profile_paths` looks, in the same order, whether a file is there or not.
std::vector<std::filesystem::path> powershell_profile_candidates(
    const std::optional<std::filesystem::path>& home, const platform::Environment& env);

enum class ProfileReadStatus { Read, Unreadable, Undecodable, TooLarge };

// The largest profile file read: a profile is a short script, and a larger file is not read into
// memory at all.
inline constexpr std::uint64_t kMaxProfileBytes = 16 * 1024 * 1024;

struct ProfileRead {
  ProfileReadStatus status = ProfileReadStatus::Read;
  DecodedProfile profile;         // when read
  std::optional<AppError> error;  // when unreadable
};

// Reads and decodes a regular profile file of at most `kMaxProfileBytes`; a file whose size is
// already beyond it is not read at all.
ProfileRead read_profile_file(const platform::Files& files, const std::filesystem::path& file);

// The same read as one result: the decoded profile, or the error of a file that cannot be read,
// is no text of ours ("stream did not contain valid UTF-8") or is too large.
Result<DecodedProfile> read_profile(const platform::Files& files,
                                    const std::filesystem::path& file);

// One profile line that assigns a watched variable.
struct ProfileHit {
  std::string name;  // as spelled in the watched list
  size_t line = 0;   // counted from 1
  bool operator==(const ProfileHit&) const = default;
};

struct ProfileScan {
  std::vector<ProfileHit> hits;  // in line order
  ProfileReadStatus status = ProfileReadStatus::Read;
};

// The lines of a profile file that assign one of `watched` (letter case ignored). A file that
// cannot be read or decoded, or is larger than `kMaxProfileBytes`, gives no hits and says so in
// `status`.
ProfileScan scan_profile_lines(const platform::Files& files, const std::filesystem::path& file,
                               const std::vector<std::string>& watched);

// One assignment of a watched variable in a profile file, as a plan shows it.
struct ProfileAssignment {
  std::string name;      // as spelled in the watched list
  std::string location;  // `display_location` of the line
  std::string line;      // the line's text without its line end
};

// The assignments of `watched` in one profile file, in line order, from one reading of the file;
// none when the file cannot be read or decoded or is too large.
std::vector<ProfileAssignment> find_profile_assignments(
    const platform::Files& files, const std::filesystem::path& file,
    const std::optional<std::filesystem::path>& home, const std::vector<std::string>& watched);

// How a profile file is shown: "~/" and the rest of the path with "/" separators when the file
// lies under the home folder, else the whole path.
std::string display_path(const std::filesystem::path& file,
                         const std::optional<std::filesystem::path>& home);

// How a profile line is shown: "~/" and the rest of the path with "/" separators when the file
// lies under the home folder, else the whole path; then ":" and the line number.
std::string display_location(const std::filesystem::path& file,
                             const std::optional<std::filesystem::path>& home, size_t line);

// A profile line named by its shown location.
struct ProfileLocation {
  std::filesystem::path file;
  std::size_t line = 0;
};

// "{path}:{line}" as `display_location` shows it (a "~/" path needs the home folder) read back
// into the file and its line number; nothing for any other text.
std::optional<ProfileLocation> parse_location(std::string_view location,
                                              const std::optional<std::filesystem::path>& home);

}  // namespace qo::machine
