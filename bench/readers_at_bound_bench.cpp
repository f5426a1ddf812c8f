// Times the two readers of outside data that have a size bound of their own, at a quarter, a half
// and the whole of it: the settings override (the settings loaded at start-up with a user's
// app-config.json of many keys, up to 1 MiB) and the registry store (each command that reads it,
// through the program's own set-up and dispatcher, with a store of up to 16 MiB in three shapes:
// many values in the user's environment, many installed programs, a few long values). Each
// should take about twice as long for twice the size, and at most a second at the bound.
//
// Run: build/bench/readers_at_bound_bench [rounds]   (the best of `rounds` per cell, 3 by default)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "config/settings.h"
#include "core/events.h"
#include "core/json_record.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/registry.h"
#include "process/command_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fastest of `rounds` runs, each after `prepare` (not timed); negative when one failed.
double best_ms(int rounds, const std::function<void()>& prepare, const std::function<bool()>& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    prepare();
    const auto start = Clock::now();
    if (!run()) return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// ----- the settings override ------------------------------------------------------------------

// An override of about `size` bytes: keys of no setting, then a schema version.
std::string override_text(std::size_t size) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() + 32 < size; ++i) text += fmt::format("\"k{}\":{},", i, i);
  return text + "\"schemaVersion\": 2}";
}

// ----- the registry store ---------------------------------------------------------------------

struct Shape {
  const char* name;
  // The store's text for about `size` bytes.
  std::function<std::string(std::size_t)> text;
};

std::string value_json(std::string_view data) {
  return fmt::format(R"({{"type": "REG_SZ", "data": "{}"}})", data);
}

// What every store holds beside its bulk: the user's Path and the installer's language.
std::string common_keys() {
  return R"("Software\\quorvalent\\Quorvalent Onboarding": {"Installer Language": )" +
         value_json("2052") + "}";
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"user environment values",
       [](std::size_t size) {
         std::string env = R"("Path": {"type": "REG_EXPAND_SZ", "data": "/opt/tools"})";
         for (std::size_t i = 0; env.size() + 1024 < size; ++i) {
           env += fmt::format(R"(, "QO_VALUE_{}": {})", i, value_json(fmt::format("value {}", i)));
         }
         return R"({"HKCU": {"Environment": {)" + env + "}, " + common_keys() + "}}";
       }},
      {"installed programs",
       [](std::size_t size) {
         std::string keys = R"("Environment": {"Path": )" + value_json("/opt/tools") + "}";
         for (std::size_t i = 0; keys.size() + 1024 < size; ++i) {
           keys += fmt::format(
               R"(, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App {}": )"
               R"({{"DisplayName": {}, "DisplayVersion": {}}})",
               i, value_json(fmt::format("Application {}", i)), value_json("1.0"));
         }
         return R"({"HKCU": {)" + keys + ", " + common_keys() + "}}";
       }},
      {"a few long values",
       [](std::size_t size) {
         std::string path = "/opt/tools";
         while (path.size() + 512 < size / 2) path += ":/opt/folder-" + std::to_string(path.size());
         const std::string note(size / 2 - 512, 'x');
         return R"({"HKCU": {"Environment": {"Path": )" + value_json(path) + R"(, "QO_NOTE": )" +
                value_json(note) + "}, " + common_keys() + "}}";
       }},
  };
  return all;
}

// The program's set-up on a temporary home, its registry store "registry.json" there.
class App {
 public:
  explicit App(const fs::path& root) : root_(root) {
    env_->set("HOME", root.string());
    env_->set("PATH", (root / "bin").string());
    fs::create_directories(root / "bin");
    auto state = qo::app::setup_app(qo::app::HostFacilities{
        .runtime = runtime_,
        .events = events_,
        .registry = std::make_shared<qo::platform::JsonRegistryStore>(root / "registry.json"),
        .folders = std::make_shared<qo::platform::FixedKnownFolders>(
            qo::platform::FixedKnownFolders::under(root)),
        .opener = std::make_shared<qo::platform::RecordingOpener>(),
        .clock = qo::platform::host_clock(),
        .resource_dir = std::nullopt,
        .log_dir = std::nullopt,
        .env = env_,
        .files = qo::platform::host_files(),
        .runner = std::make_shared<qo::process::HostCommandRunner>(runtime_, env_)});
    if (state.ok())
      dispatcher_ = std::make_unique<qo::app::Dispatcher>(*state, qo::app::command_table());
  }
  ~App() {
    dispatcher_.reset();
    runtime_.shutdown();
  }

  bool ready() const { return dispatcher_ != nullptr; }

  // Whether the command answered as expected (`ok` or a refusal).
  bool call(const std::string& name, const qo::json::Value& args, bool ok) {
    auto answered = std::make_shared<std::promise<qo::InvokeReply>>();
    auto future = answered->get_future();
    dispatcher_->invoke(
        name, args, [answered](qo::InvokeReply reply) { answered->set_value(std::move(reply)); });
    const qo::InvokeReply reply = future.get();
    if (reply.ok != ok) {
      std::fprintf(stderr, "%s answered %s\n", name.c_str(), qo::json::dump(reply.value).c_str());
    }
    return reply.ok == ok;
  }

 private:
  fs::path root_;
  qo::Runtime runtime_{4, 8};
  qo::NullEventEmitter events_;
  std::shared_ptr<qo::platform::MemoryEnvironment> env_ =
      std::make_shared<qo::platform::MemoryEnvironment>();
  std::unique_ptr<qo::app::Dispatcher> dispatcher_;
};

struct CommandCall {
  const char* column;
  std::string name;
  qo::json::Value args;
  bool ok = true;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The program's log lines would come between the figures.
  (void)qo::log::init_logging({.log_dir = {}, .open_file = {}, .to_stdout = false});
  char pattern[] = "/tmp/qo-readers-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root(pattern);
  int status = 0;

  std::printf("settings override (load at start-up)\n");
  std::printf("%-10s %10s %10s\n", "size", "keys", "load_ms");
  {
    const fs::path config_dir = root / "settings";
    fs::create_directories(config_dir);
    qo::platform::HostFiles files;
    for (const std::size_t size :
         {qo::config::kMaxSettingsFileBytes / 4, qo::config::kMaxSettingsFileBytes / 2,
          qo::config::kMaxSettingsFileBytes}) {
      const std::string text = override_text(size);
      write_text(qo::config::override_settings_path(config_dir), text);
      const double ms = best_ms(
          rounds, [] {},
          [&] {
            auto loaded = qo::config::load_settings(files, std::nullopt, config_dir);
            return loaded.ok() && loaded->source == qo::config::ConfigSource::BundledWithOverride;
          });
      if (ms < 0) status = 1;
      std::printf("%-10s %10zu %10.0f\n", qo::platform::size_text(size).c_str(),
                  static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')), ms);
    }
  }

  const fs::path home = root / "home";
  fs::create_directories(home / "tools");
  const std::string tools = (home / "tools").string();
  const std::vector<CommandCall> commands = {
      {"app_info", "get_app_info", qo::json::Value::object()},
      {"env_vars", "run_env_check", {{"id", "env_vars"}}},
      {"cc_switch", "run_env_check", {{"id", "cc_switch"}}},
      {"plan_path", "plan_path_repair", {{"dir", tools}}},
      {"apply_path",
       "apply_path_repair",
       {{"plan",
         {{"dir", tools},
          {"platform", "windows"},
          {"location", "HKCU\\Environment\\Path"},
          {"displayCommand", "reg add (a value the store no longer gives)"},
          {"alreadyPresent", false},
          {"createsBackup", false}}}},
       false},
      {"plan_cleanup", "plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}}},
  };
  App app(home);
  if (!app.ready()) return 1;

  std::printf("\nregistry store (each command's answer, ms)\n");
  std::printf("%-24s %-8s", "shape", "size");
  for (const auto& command : commands) std::printf(" %12s", command.column);
  std::printf("\n");
  for (const Shape& shape : shapes()) {
    for (const std::size_t size :
         {qo::platform::kMaxRegistryStoreBytes / 4, qo::platform::kMaxRegistryStoreBytes / 2,
          qo::platform::kMaxRegistryStoreBytes}) {
      const std::string text = shape.text(size);
      if (text.size() > qo::platform::kMaxRegistryStoreBytes) {
        std::fprintf(stderr, "the store of %s is past the bound\n", shape.name);
        return 1;
      }
      std::printf("%-24s %-8s", shape.name, qo::platform::size_text(size).c_str());
      for (const auto& command : commands) {
        const double ms = best_ms(
            rounds,
            // The store as the first round found it, also after a command that wrote it.
            [&] { write_text(home / "registry.json", text); },
            [&] { return app.call(command.name, command.args, command.ok); });
        if (ms < 0) status = 1;
        std::printf(" %12.0f", ms);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);
  return status;
}
