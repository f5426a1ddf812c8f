#pragma once

// A terminal opened now, as one command sees the machine.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "core/result.h"
#include "core/wired.h"
#include "machine/stored_env.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/program_lookup.h"
#include "platform/registry.h"
#include "process/fresh_env.h"

namespace qo::machine {

// A terminal opened now, as one command sees it: the environment a new session gets
// (`process::fresh_session_env` of what `registry` answers and of the program's own environment
// `own`) and the folders of its PATH in `files`, each worked out once, when first asked for. The
// checks of one run share one: the store's values become a session once, and each entry of a long
// PATH is looked at once, however many programs the checks look for. The store's environment keys
// are read once for all of them (`stored`), and the session is the one made of that reading
// (`StoredEnv::session`).
class NewSession {
 public:
  NewSession(Wired<const platform::RegistryReader> registry, Wired<const platform::Environment> own,
             Wired<const platform::Files> files);
  // A session of the environment keys as they were read already (for one command or several).
  NewSession(Wired<const StoredEnv> stored, Wired<const platform::Environment> own,
             Wired<const platform::Files> files);

  const platform::Environment& own() const { return *own_; }
  const platform::Files& files() const { return *files_; }
  // The store's environment keys as this command reads them.
  const StoredEnv& stored() const { return *stored_; }

  // The new session's environment, or why it cannot be built.
  const Result<process::EnvMap>& env() const;
  // The same environment, to start programs with (shared, not copied); none when it cannot be
  // built.
  std::shared_ptr<const process::EnvMap> shared_env() const;

  // `program` on the new session's PATH, as `platform::search_program` finds it there; nothing
  // when the session's environment cannot be built or has no PATH.
  std::optional<std::filesystem::path> find_on_path(std::string_view program) const;

 private:
  Wired<const StoredEnv> stored_;
  Wired<const platform::Environment> own_;
  Wired<const platform::Files> files_;
  mutable std::once_flag env_built_;
  mutable std::shared_ptr<const Result<process::EnvMap>> env_;
  mutable std::once_flag path_read_;
  mutable std::optional<platform::PathFolders> path_;
};

// Begins making the session's environment on `executor` and returns at once: what asks for it next
// finds it made, or waits for the making under way. A failure is left to that asker, which meets
// it as it makes the environment itself.
void begin_making(const boost::asio::any_io_executor& executor,
                  std::shared_ptr<const NewSession> session);

}  // namespace qo::machine
