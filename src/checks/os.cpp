/*
 * Gathers facts about the Windows system and judges its build against the configured minimum. The
 * registry gives version and build, the environment names the shell, and an attempt to list a
 * protected folder shows whether the program has administrator rights. A fact that cannot be read
 * stays empty or unknown instead of ending the gathering, and only the build decides the check's
 * status. The calls are synchronous and touch registry and disk, so the runner puts them on the
 * blocking pool.
 */
#include "checks/os.h"

#include <charconv>
#include <filesystem>

#include "core/text.h"
#include "machine/program.h"

namespace qo::checks {
namespace {

namespace fs = std::filesystem;

// Accepts digits with surrounding blanks and one leading plus: " +19045 " gives 19045. An empty
// text, a plus alone, "-1" or "10.0" gives nothing, and so does a number too large for 64 bits,
// which from_chars reports as an error.
std::optional<uint64_t> parse_build(std::string_view raw) {
  std::string_view s = text::trim(raw);
  if (s.starts_with("+")) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A failed read becomes nullopt whatever its reason, so callers cannot tell a missing value from
// an unreadable one.
std::optional<platform::RegistryValue> read(const platform::RegistryReader& registry,
                                            std::string_view name) {
  auto value = registry.read_value(platform::RegistryRoot::LocalMachine, kCurrentVersionKey, name);
  if (!value.ok()) return std::nullopt;
  return *value;
}

std::optional<uint64_t> read_build(const platform::RegistryReader& registry) {
  auto value = read(registry, "CurrentBuildNumber");
  if (!value) return std::nullopt;
  auto text_value = value->as_text();
  if (!text_value) return std::nullopt;
  return parse_build(*text_value);
}

// The system's version as major.minor.build, read where the system keeps it.
std::string read_version(const platform::RegistryReader& registry) {
  auto major = read(registry, "CurrentMajorVersionNumber");
  auto minor = read(registry, "CurrentMinorVersionNumber");
  auto build = read_build(registry);
  // Numeric registry values are taken as they are; text goes through parse_build, so "10" counts
  // as 10. A value without a text form yields nothing.
  auto number = [](const std::optional<platform::RegistryValue>& v) -> std::optional<uint64_t> {
    if (!v) return std::nullopt;
    if (v->type == platform::RegistryValueType::Dword ||
        v->type == platform::RegistryValueType::Qword)
      return v->number;
    if (auto t = v->as_text()) return parse_build(*t);
    return std::nullopt;
  };
  auto maj = number(major);
  auto min = number(minor);
  // One missing part makes the whole version "Unknown"; a partial version such as "10.0" is not
  // given.
  if (!maj || !min || !build) return "Unknown";
  return std::to_string(*maj) + "." + std::to_string(*min) + "." + std::to_string(*build);
}

std::string read_shell(const platform::Environment& env) {
  auto comspec = env.get("ComSpec");
  if (!comspec) return {};
  fs::path path(std::string(text::trim(*comspec)));
  // The variable names a Windows path; its file name follows the last separator of either kind.
  std::string whole = path.string();
  // "C:\Windows\System32\cmd.exe" is cut to "cmd.exe"; a bare "cmd.exe" has no separator and is
  // returned whole.
  const size_t cut = whole.find_last_of("/\\");
  return cut == std::string::npos ? whole : whole.substr(cut + 1);
}

// Only an administrator may list the system profile folder.
std::optional<bool> probe_admin(const platform::Files& files, const platform::Environment& env) {
  fs::path root = env.get("SystemRoot").value_or("C:\\Windows");
  const auto listed = files.list_folder(root / "System32" / "config" / "systemprofile");
  if (listed.ok()) return true;
  // Only a refusal proves missing rights; another error, such as an absent folder, leaves the
  // answer open.
  if (listed.error().io_code() == std::errc::permission_denied) return false;
  return std::nullopt;
}

}  // namespace

OsInfo detect_os_info(const platform::RegistryReader& registry,
                      const platform::KnownFolders& folders, const platform::Files& files,
                      const platform::Environment& env) {
  OsInfo info;
  info.platform = Platform::Windows;
  info.version = read_version(registry);
  info.build = read_build(registry);
  info.arch = "x86_64";
  info.shell = read_shell(env);
  if (auto home = folders.home()) info.homeDir = machine::path_text(*home);
  info.isAdmin = probe_admin(files, env);
  return info;
}

CheckOutcome check_os(const CheckContext& ctx) {
  const OsInfo info = detect_os_info(*ctx.registry, *ctx.folders, *ctx.files, *ctx.env);
  const auto& windows = ctx.config.requirements.os.windows;
  // The missing build is tested first because the comparison dereferences it. With a minimum of
  // 19041, build 19040 fails and 19041 passes.
  CheckResult result = !info.build ? CheckResult::make(CheckStatus::Warn, "os.unknown")
                       : *info.build < windows.minBuild
                           ? CheckResult::make(CheckStatus::Fail, "os.too_old")
                           : CheckResult::make(CheckStatus::Pass, "os.ok");
  const std::string platform(json::enum_name(info.platform));
  result.param("minBuild", std::to_string(windows.minBuild)).param("label", windows.label);
  result.param("platform", platform).param("version", info.version).param("arch", info.arch);
  result.param("shell", info.shell);
  if (info.build) result.param("build", std::to_string(*info.build));
  result.detail(info.build
                    ? platform + " " + info.version + " (build " + std::to_string(*info.build) + ")"
                    : platform + " " + info.version);
  result.detail(info.arch).detail(info.shell);
  return result;
}

}  // namespace qo::checks
