#pragma once

// A temporary machine for the application core: a home with XDG folders, a registry store file,
// an environment in memory, a recording opener and event sink, and the state `setup_app` builds
// on them.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "support/https_server.h"
#include "support/recording_emitter.h"
#include "support/scratch_folder.h"

namespace qo::app::testing {

using qo::testing::ScratchFolder;

using qo::testing::RecordingEmitter;

// What one invocation answered, and on which thread.
struct Answer {
  InvokeReply reply;
  std::thread::id thread;
  bool before_return = false;
};

// Whether `TempApp::start` returns once the start's reading of the machine is in.
enum class StartReading { Awaited, InProgress };

class TempApp {
 public:
  TempApp()
      : registry(std::make_shared<platform::JsonRegistryStore>(root.path() / "registry.json")),
        folders(std::make_shared<platform::FixedKnownFolders>(
            platform::FixedKnownFolders::under(root.path()))),
        opener(std::make_shared<platform::RecordingOpener>()) {
    // The clients the state builds trust the test servers.
    env->set("QO_EXTRA_CA_FILE", test::test_ca_file());
  }

  ~TempApp() {
    dispatcher.reset();
    state.reset();
    runtime.shutdown();
  }

  // The user's override of the company settings.
  void write_override(const json::Value& settings) {
    root.write(".config/com.quorvalent.onboarding/app-config.json", json::dump(settings));
  }

  HostFacilities facilities() {
    return HostFacilities{.runtime = runtime,
                          .events = events,
                          .registry = registry,
                          .folders = folders,
                          .opener = opener,
                          .clock = platform::host_clock(),
                          .resource_dir = resource_dir,
                          .log_dir = folders->log_dir(),
                          .env = env,
                          .files = files,
                          .runner = runner};
  }

  // Sets the application up; fails the test when that fails. Unless asked not to, it returns once
  // the start's reading of what the machine stores is in, so commands run as they do from then on
  // (a synchronous one on the calling thread) and nothing of the start's own work is left running.
  void start(StartReading reading = StartReading::Awaited) {
    auto set_up = setup_app(facilities());
    ASSERT_TRUE(set_up.ok()) << set_up.error().message();
    state = *set_up;
    dispatcher = std::make_unique<Dispatcher>(state, command_table());
    if (reading == StartReading::Awaited) await_reading();
  }

  // Returns once no reading of the machine is in progress and no command waits for one, the
  // thread that ran the waiting ones done with them: the next command runs as it would with no
  // reading (a synchronous one on the calling thread).
  void await_reading() {
    ASSERT_TRUE(state->secrets->wait_until_read(std::chrono::seconds(60)))
        << "the reading of what the machine stores never ended";
  }

  Answer call(const std::string& name, const json::Value& args = json::Value::object()) {
    return call_on(*dispatcher, name, args);
  }

  static Answer call_on(CommandHandler& handler, const std::string& name, const json::Value& args) {
    // The reply may come on another thread and still be inside `set_value` when the waiting
    // caller wakes up and returns: what it touches is owned by the reply itself.
    struct Pending {
      std::promise<Answer> answered;
      std::mutex mutex;
      bool returned = false;
    };
    auto pending = std::make_shared<Pending>();
    auto future = pending->answered.get_future();
    handler.invoke(name, args, [pending](InvokeReply reply) {
      std::lock_guard lock(pending->mutex);
      pending->answered.set_value(
          {std::move(reply), std::this_thread::get_id(), !pending->returned});
    });
    {
      std::lock_guard lock(pending->mutex);
      pending->returned = true;
    }
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return {};
    }
    return future.get();
  }

  ScratchFolder root;
  Runtime runtime{4, 8};
  RecordingEmitter events;
  std::shared_ptr<platform::JsonRegistryStore> registry;
  std::shared_ptr<platform::FixedKnownFolders> folders;
  std::shared_ptr<platform::RecordingOpener> opener;
  std::shared_ptr<platform::MemoryEnvironment> env =
      std::make_shared<platform::MemoryEnvironment>();
  std::optional<std::filesystem::path> resource_dir;
  std::shared_ptr<platform::Files> files = platform::host_files();
  // The programs' runner: real child processes unless a test scripts them before `start`.
  std::shared_ptr<process::CommandRunner> runner =
      std::make_shared<process::HostCommandRunner>(runtime, env);
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace qo::app::testing
