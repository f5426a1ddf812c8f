#include "app/machine_reading.h"

#include <boost/asio/post.hpp>

#include "app/app_state.h"
#include "core/logging.h"
#include "machine/existing_paths.h"
#include "machine/new_session.h"
#include "machine/secret_sources.h"
#include "remediate/codex_config.h"

namespace qo::app {
namespace {

// Runs `read` on the blocking pool as the reading `reading`, which ends when it is done, also when
// it failed: a reading that never ended would hold every text back for good.
template <class Read>
void read_later(const AppState& state, LearnedSecrets::Reading reading, Read read) {
  auto held = std::make_shared<LearnedSecrets::Reading>(std::move(reading));
  boost::asio::post(state.runtime().blocking_executor(), [held, read = std::move(read)] {
    std::string failure;
    held->run([&] {
      try {
        read();
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    held->end();
    // Logged once the reading has ended: the record is masked of all it learned.
    if (!failure.empty()) {
      log::get(log::kApp)->warn("reading what the machine stores failed: {}", failure);
    }
  });
}

}  // namespace

MachineReading::Seen MachineReading::look(const platform::Files& files) const {
  auto info = files.stat(*codex_config_);
  if (!info.ok()) return std::nullopt;
  return std::move(info).value();
}

void MachineReading::start(const AppState& state,
                           std::optional<std::filesystem::path> codex_config) {
  LearnedSecrets::Reading reading = state.secrets->begin_reading();
  codex_config_ = std::move(codex_config);
  if (codex_config_) {
    const Seen seen = look(*state.host.files);
    std::lock_guard lock(mutex_);
    seen_ = seen;
  }
  read_later(state, std::move(reading),
             [secrets = state.secrets, store = state.store, folders = state.host.folders,
              files = state.host.files, env = state.host.env, codex_config = codex_config_,
              blocking = state.runtime().blocking_executor()] {
               // Kept for the commands while the store is unchanged: they need not read it again.
               const StoreReading::Read stored = store->read_at_start();
               // The new session the commands start programs in is made beside the learning, of
               // the same reading: the first command that needs it finds it made, or being made.
               machine::begin_making(
                   blocking, std::make_shared<const machine::NewSession>(stored.env, env, files));
               machine::learn_stored_secrets(*secrets, *stored.env, *folders, *files, *env);
               if (codex_config) {
                 secrets->learn_credentials(remediate::codex_config_secrets(
                     *files, *codex_config, machine::PathsOnMachine(*files, folders->home())));
               }
             });
}

void MachineReading::notice_changes(const AppState& state) {
  if (!codex_config_) return;
  const Seen now = look(*state.host.files);
  LearnedSecrets::Reading reading;
  {
    std::lock_guard lock(mutex_);
    if (seen_ == now) return;
    seen_ = now;
    if (!now) return;  // nothing to learn from a file that is gone
    // Begun before anyone else can find the change seen: a command that looks next, on another
    // thread, finds the reading in progress and waits for it.
    reading = state.secrets->begin_reading();
  }
  read_later(state, std::move(reading),
             [secrets = state.secrets, folders = state.host.folders, files = state.host.files,
              codex_config = *codex_config_] {
               secrets->learn_credentials(remediate::codex_config_secrets(
                   *files, codex_config, machine::PathsOnMachine(*files, folders->home())));
             });
}

}  // namespace qo::app
