/*
 * Works out where the user's settings, caches and logs live, and in which folder the running
 * program lies. The settings and cache bases come from an XDG variable or else from the home, and
 * the application's own folders are built on top of them, so a base that is unknown travels down
 * as an absent answer instead of a guessed path. No folder is created here, or checked for
 * existence.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace qo::platform {
namespace {

// The variable's value as held, whatever its encoding; nothing when it is not set.
std::optional<std::string> value_as_held(const Environment& env, std::string_view name) {
  for (const std::string& entry : env.raw()) {
    // The size test comes first so that a character stands at `name.size()`; the '=' test keeps
    // HOME from matching an entry such as HOMEPATH=/x. An entry "HOME=" gives an empty string, not
    // nothing.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_from_user_list() {
  // sysconf gives -1 when it has no figure, so a fixed size stands in. The buffer holds the
  // strings `entry` points to, so it must live until `pw_dir` has been copied into the path.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // An account without an entry is no error for getpwuid_r: it returns 0 and leaves `found` null,
  // so both are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

namespace {

std::optional<std::filesystem::path> child_of(const std::optional<std::filesystem::path>& base,
                                              std::string_view name) {
  if (!base) return std::nullopt;
  return *base / name;
}

}  // namespace

std::optional<std::filesystem::path> KnownFolders::config_dir() const {
  return child_of(roaming_app_data(), kAppIdentifier);
}
std::optional<std::filesystem::path> KnownFolders::cache_dir() const {
  return child_of(local_app_data(), kAppIdentifier);
}
std::optional<std::filesystem::path> KnownFolders::log_dir() const {
  // With XDG_CACHE_HOME=/c this is /c, the identifier, then "logs".
  return child_of(cache_dir(), "logs");
}
std::optional<std::filesystem::path> KnownFolders::downloads_dir() const {
  return child_of(cache_dir(), "downloads");
}
std::optional<std::filesystem::path> KnownFolders::docs_cache_dir() const {
  return child_of(cache_dir(), "docs");
}

// An absolute folder named by the variable; XDG ignores relative ones.
std::optional<std::filesystem::path> HostKnownFolders::absolute_from_env(const char* name) const {
  auto value = env_->get(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> HostKnownFolders::home() const {
  // The raw value is asked first because `get` may give nothing for a value that is not UTF-8, as
  // MemoryEnvironment does. That would look like an unset HOME and bring in the account's home.
  const auto named = value_as_held(*env_, "HOME");
  if (!named || named->empty()) return account_home_();
  // The folder HOME names, or none: never another account's or another folder in its place.
  return absolute_from_env("HOME");
}

std::optional<std::filesystem::path> HostKnownFolders::roaming_app_data() const {
  // An empty or relative value counts as unset here: with HOME=/h the answer is then /h/.config.
  if (auto dir = absolute_from_env("XDG_CONFIG_HOME")) return dir;
  return child_of(home(), ".config");
}

std::optional<std::filesystem::path> HostKnownFolders::local_app_data() const {
  if (auto dir = absolute_from_env("XDG_CACHE_HOME")) return dir;
  return child_of(home(), ".cache");
}

FixedKnownFolders FixedKnownFolders::under(const std::filesystem::path& root) {
  return FixedKnownFolders(root, root / ".config", root / ".cache");
}

const KnownFolders& host_known_folders() {
  static const HostKnownFolders folders;
  return folders;
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  // The error_code form reports a link that cannot be read, as when /proc is not mounted, without
  // throwing.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace qo::platform
