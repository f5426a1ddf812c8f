/*
 * Reads the user and machine environment keys on demand and keeps each result, a failed read
 * included, for the life of the object. The keys and the secrets are each filled once under their
 * own flag. The session is built from both keys under a mutex, and built again when the program's
 * environment no longer equals the kept listing.
 */
#include "machine/stored_env.h"

namespace qo::machine {

StoredEnv::StoredEnv(Wired<const platform::RegistryReader> registry)
    : registry_(std::move(registry)) {}

const Result<process::EnvMap>& StoredEnv::user() const {
  std::call_once(user_read_, [this] {
    user_ = process::read_registry_values(*registry_, platform::RegistryRoot::CurrentUser,
                                          platform::kUserEnvironmentKey);
  });
  return *user_;
}

const Result<process::EnvMap>& StoredEnv::machine() const {
  std::call_once(machine_read_, [this] {
    machine_ = process::read_registry_values(*registry_, platform::RegistryRoot::LocalMachine,
                                             platform::kMachineEnvironmentKey);
  });
  return *machine_;
}

const KnownSecrets& StoredEnv::secrets(const std::function<KnownSecrets()>& make) const {
  // If `make` throws, the flag stays unset and the next caller tries again.
  std::call_once(secrets_made_, [&] { secrets_ = make(); });
  return *secrets_;
}

std::shared_ptr<const Result<process::EnvMap>> StoredEnv::session(
    const platform::Environment& own) const {
  auto listed = own.list();
  // Held while the session is made: a second caller waits for it rather than making another.
  std::lock_guard lock(session_mutex_);
  if (session_ && session_->own == listed) return session_->env;
  auto env = std::make_shared<const Result<process::EnvMap>>(
      process::fresh_session_env(machine(), user(), own));
  // Callers still holding the former session keep it alive through their own pointer.
  session_ = Session{std::move(listed), env};
  return env;
}

}  // namespace qo::machine
