#pragma once

// The readers behind the environment-variable check: where a watched variable is set (the
// program's own environment, the user and machine environment keys, PowerShell profile lines) and
// how its value may be shown. The clean-up of conflicting variables reads the same places through
// these functions, so what the check reports is exactly what the clean-up finds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/app_error.h"
#include "core/result.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace qo::checks {

// The masked form of a variable's value: trimmed; empty stays empty; 1 to 8 characters become
// that many "*"; longer values keep their first 3 and last 4 characters around "****".
std::string mask_value(std::string_view value);

// A name that can be assigned in a shell: an ASCII letter or "_" first, then letters, digits, "_".
bool is_valid_env_var_name(std::string_view name);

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
    const platform::RegistryStore& registry, platform::RegistryRoot root, std::string_view key);

// The value of `name` in an environment map: the exact name first, then the first name in map
// order that matches ignoring ASCII letter case.
std::optional<std::string> lookup_env_value(const std::map<std::string, std::string>& values,
                                            std::string_view name);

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

// How a profile file's text was stored, so an edit can write it back the same way.
enum class ProfileEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct DecodedProfile {
  std::string text;  // UTF-8, without a byte-order mark
  ProfileEncoding encoding = ProfileEncoding::Utf8;
};

// Reads profile bytes: UTF-8 (a leading byte-order mark removed), or UTF-16 with a byte-order
// mark. Nothing for bytes that are neither.
std::optional<DecodedProfile> decode_profile_text(std::string_view bytes);

// The bytes of a profile text in the given encoding (with its byte-order mark where it has one).
std::string encode_profile_text(std::string_view text, ProfileEncoding encoding);

// One profile line that assigns a watched variable.
struct ProfileHit {
  std::string name;  // as spelled in the watched list
  size_t line = 0;   // counted from 1
  bool operator==(const ProfileHit&) const = default;
};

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

// One line of a profile and the end that closes it: "\r\n", "\n", a lone "\r" (PowerShell ends
// a line there too), or nothing for a last line without one.
struct ProfileLine {
  std::string_view body;
  std::string_view end;
};

// The lines of a profile text, as PowerShell reads them.
std::vector<ProfileLine> profile_lines(std::string_view text);

struct ProfileScan {
  std::vector<ProfileHit> hits;  // in line order
  ProfileReadStatus status = ProfileReadStatus::Read;
};

// The names one profile line assigns (shell "export A=1 B=2", "setenv A", "set -x A",
// PowerShell "$env:A = ..." or "+=", "[Environment]::SetEnvironmentVariable('A', ...)"), in
// the order found; a comment line assigns nothing.
std::vector<std::string> assigned_names(std::string_view line);

// The lines of a profile file that assign one of `watched` (letter case ignored). A file that
// cannot be read or decoded, or is larger than `kMaxProfileBytes`, gives no hits and says so in
// `status`.
ProfileScan scan_profile_lines(const platform::Files& files, const std::filesystem::path& file,
                               const std::vector<std::string>& watched);

// How a profile file is shown: "~/" and the rest of the path with "/" separators when the file
// lies under the home folder, else the whole path.
std::string display_path(const std::filesystem::path& file,
                         const std::optional<std::filesystem::path>& home);

// How a profile line is shown: "~/" and the rest of the path with "/" separators when the file
// lies under the home folder, else the whole path; then ":" and the line number.
std::string display_location(const std::filesystem::path& file,
                             const std::optional<std::filesystem::path>& home, size_t line);

}  // namespace qo::checks
