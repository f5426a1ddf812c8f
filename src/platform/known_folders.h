#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/build_info.h"
#include "platform/environment.h"

namespace qo::platform {

// The identifier names the application's own per-user folders.
using qo::kAppIdentifier;

// The user's well-known folders and the application's folders inside them. Every answer is
// optional: absent when the host cannot tell where the folder is.
class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // The user profile folder.
  virtual std::optional<std::filesystem::path> home() const = 0;
  // The roaming application-data folder (settings that follow the user).
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
  // The local application-data folder (caches and logs of this machine).
  virtual std::optional<std::filesystem::path> local_app_data() const = 0;

  // The application configuration folder: roaming application data, then the identifier.
  std::optional<std::filesystem::path> config_dir() const;
  // The cache folder: local application data, then the identifier.
  std::optional<std::filesystem::path> cache_dir() const;
  // The cache folder's "logs", "downloads" and "docs" subfolders.
  std::optional<std::filesystem::path> log_dir() const;
  std::optional<std::filesystem::path> downloads_dir() const;
  std::optional<std::filesystem::path> docs_cache_dir() const;
};

// The home folder the system's user list gives the account running the program; nothing when it
// gives none (or a relative one).
std::optional<std::filesystem::path> home_from_user_list();

// This host's folders: HOME, XDG_CONFIG_HOME (else ~/.config) and XDG_CACHE_HOME (else ~/.cache),
// read from the given environment on every call. Only when HOME is unset or empty does the home
// come from the user list (`account_home`); a HOME that names a folder the program cannot use (a
// relative one, or one whose name is not UTF-8 text, which no path of the program's platform can
// hold) leaves the home unknown, and the folders below it with it.
class HostKnownFolders final : public KnownFolders {
 public:
  using AccountHome = std::function<std::optional<std::filesystem::path>()>;

  explicit HostKnownFolders(std::shared_ptr<const Environment> env = host_environment(),
                            AccountHome account_home = home_from_user_list)
      : env_(std::move(env)), account_home_(std::move(account_home)) {}

  std::optional<std::filesystem::path> home() const override;
  std::optional<std::filesystem::path> roaming_app_data() const override;
  std::optional<std::filesystem::path> local_app_data() const override;

 private:
  std::optional<std::filesystem::path> absolute_from_env(const char* name) const;

  std::shared_ptr<const Environment> env_;
  AccountHome account_home_;
};

// Folders given explicitly, for a program run against a temporary home.
class FixedKnownFolders final : public KnownFolders {
 public:
  FixedKnownFolders(std::optional<std::filesystem::path> home,
                    std::optional<std::filesystem::path> roaming,
                    std::optional<std::filesystem::path> local)
      : home_(std::move(home)), roaming_(std::move(roaming)), local_(std::move(local)) {}

  // A home at `root`, with ".config" and ".cache" under it as on this host.
  static FixedKnownFolders under(const std::filesystem::path& root);

  std::optional<std::filesystem::path> home() const override { return home_; }
  std::optional<std::filesystem::path> roaming_app_data() const override { return roaming_; }
  std::optional<std::filesystem::path> local_app_data() const override { return local_; }

 private:
  std::optional<std::filesystem::path> home_;
  std::optional<std::filesystem::path> roaming_;
  std::optional<std::filesystem::path> local_;
};

// The host's folders, shared by the whole program.
const KnownFolders& host_known_folders();

// The folder that holds the running program: the resource folder, beside which the deploy-time
// files lie.
std::optional<std::filesystem::path> executable_dir();

}  // namespace qo::platform
