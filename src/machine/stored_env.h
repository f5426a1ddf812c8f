#pragma once

// The environment keys of the registry store as one command reads them.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/wired.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "process/fresh_env.h"
#include "secrets/known_secrets.h"

namespace qo::machine {

// The user's and the machine's environment values (`process::read_registry_values` of each key),
// each made once, when first asked for, and shared by whatever one command asks of them: the
// secrets stored there, the environment check, a new session. A store of many values is made into
// maps once per command, not once per reader.
class StoredEnv {
 public:
  explicit StoredEnv(Wired<const platform::RegistryReader> registry);

  const Result<process::EnvMap>& user() const;
  const Result<process::EnvMap>& machine() const;
  // The store the keys are read from, for what else one command looks up there.
  const platform::RegistryReader& registry() const { return *registry_; }
  // The secrets the keys' values hold (machine/secret_sources.h), made by `make` for the first
  // caller and shared by every later one: the start and each command handed the same reading
  // learn a store of many key-like values once, not once each.
  const KnownSecrets& secrets(const std::function<KnownSecrets()>& make) const;
  // The environment a new session gets from the keys and the program's environment `own`
  // (`process::fresh_session_env`), made for the first caller and shared by every later one while
  // `own` holds what it held then: the start may make it beside its learning, and the commands
  // handed the same reading, the checks and the verification, start their programs with it, not
  // with a session of many values made once each. Made anew when `own` has changed.
  std::shared_ptr<const Result<process::EnvMap>> session(const platform::Environment& own) const;

 private:
  Wired<const platform::RegistryReader> registry_;
  mutable std::once_flag user_read_;
  mutable std::optional<Result<process::EnvMap>> user_;
  mutable std::once_flag machine_read_;
  mutable std::optional<Result<process::EnvMap>> machine_;
  mutable std::once_flag secrets_made_;
  mutable std::optional<KnownSecrets> secrets_;
  struct Session {
    std::vector<std::pair<std::string, std::string>> own;  // as `own` listed it for the making
    std::shared_ptr<const Result<process::EnvMap>> env;
  };
  mutable std::mutex session_mutex_;
  mutable std::optional<Session> session_;
};

}  // namespace qo::machine
