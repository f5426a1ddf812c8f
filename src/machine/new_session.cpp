/*
 * Builds a new session's environment on first demand and looks programs up on its PATH. shared_env
 * and find_on_path both go through env, so whichever runs first triggers the build and the rest
 * reuse its outcome, an error included. begin_making merely runs env early.
 */
#include "machine/new_session.h"

#include <exception>

#include <boost/asio/post.hpp>

namespace qo::machine {

NewSession::NewSession(Wired<const platform::RegistryReader> registry,
                       Wired<const platform::Environment> own, Wired<const platform::Files> files)
    : NewSession(std::make_shared<const StoredEnv>(std::move(registry)), std::move(own),
                 std::move(files)) {}

NewSession::NewSession(Wired<const StoredEnv> stored, Wired<const platform::Environment> own,
                       Wired<const platform::Files> files)
    : stored_(std::move(stored)), own_(std::move(own)), files_(std::move(files)) {}

const Result<process::EnvMap>& NewSession::env() const {
  // If the build throws, call_once leaves the flag unset and the next caller tries again.
  std::call_once(env_built_, [this] { env_ = stored_->session(*own_); });
  return *env_;
}

std::shared_ptr<const process::EnvMap> NewSession::shared_env() const {
  const Result<process::EnvMap>& made = env();
  if (!made.ok()) return nullptr;
  // Points at the map but shares ownership of the whole Result, so the map can outlive this
  // object.
  return std::shared_ptr<const process::EnvMap>(env_, &*made);
}

std::optional<std::filesystem::path> NewSession::find_on_path(std::string_view program) const {
  std::call_once(path_read_, [this] {
    const Result<process::EnvMap>& session = env();
    if (!session.ok()) return;
    if (auto path = process::env_get(*session, "PATH")) path_.emplace(*files_, *path);
  });
  if (!path_) return std::nullopt;
  return path_->find(*files_, program, *own_);
}

void begin_making(const boost::asio::any_io_executor& executor,
                  std::shared_ptr<const NewSession> session) {
  // The captured pointer keeps the session alive until the job has run.
  boost::asio::post(executor, [session = std::move(session)] {
    try {
      (void)session->env();
    } catch (const std::exception&) {
      // The one that asks for it next makes it, and meets the failure then.
    }
  });
}

}  // namespace qo::machine
