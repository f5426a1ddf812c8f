#pragma once

// What the benchmarks that time commands end to end share: the program's own set-up and dispatcher
// on a temporary home, its settings pointed at a loopback stand-in, and the median of a few timed
// rounds with how far each raised the process's peak memory.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "config/embedded_preset.h"
#include "core/events.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/registry.h"
#include "process/command_runner.h"

#include "loopback_stand_in.h"

namespace qo::bench {

// A number of kB from /proc/self/status ("VmRSS", "VmHWM").
inline long status_kb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::atol(line.c_str() + field.size() + 1);
    }
  }
  return 0;
}

struct Measure {
  double ms = -1;      // the median run; negative when one failed
  double peak_mb = 0;  // the most one run raised the peak resident memory above what it began with
};

// The median of `rounds` runs, each after `prepare` (not timed): on a machine others load, the
// figure a spike in one run does not move.
inline Measure measure(int rounds, const std::function<void()>& prepare,
                       const std::function<bool()>& run) {
  std::vector<double> times;
  Measure median{0, 0};
  for (int i = 0; i < rounds; ++i) {
    prepare();
    // The peak starts again from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return {};
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    median.peak_mb =
        std::max(median.peak_mb, static_cast<double>(status_kb("VmHWM") - before) / 1024.0);
  }
  std::sort(times.begin(), times.end());
  median.ms = times.size() % 2 == 1 ? times[times.size() / 2]
                                    : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
  return median;
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The shipped settings with every address the checks probe on the loopback stand-in.
inline std::string settings_on(const LoopbackStandIn& stand_in) {
  auto settings = qo::json::parse(qo::config::embedded_preset_text());
  if (!settings.ok()) return {};
  qo::json::Value& doc = *settings;
  for (auto& entry : doc["mirrors"]["npmRegistries"]) {
    entry["url"] = stand_in.url("/registry/" + entry["id"].get<std::string>() + "/");
  }
  doc["gateway"]["baseUrl"] = stand_in.url("/v1");
  doc["ccSwitch"]["releasesApi"] = stand_in.url("/releases/latest");
  return qo::json::dump(doc);
}

// The program's set-up on a temporary home, its registry store "registry.json" there and its
// settings beside the program in "exe".
class App {
 public:
  App(const std::filesystem::path& root, const std::string& settings) : root_(root) {
    env_->set("HOME", root.string());
    env_->set("PATH", (root / "bin").string());
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "exe" / "resources");
    write_text(root / "exe" / "resources" / "app-config.json", settings);
    auto state = qo::app::setup_app(qo::app::HostFacilities{
        .runtime = runtime_,
        .events = events_,
        .registry = std::make_shared<qo::platform::JsonRegistryStore>(root / "registry.json"),
        .folders = std::make_shared<qo::platform::FixedKnownFolders>(
            qo::platform::FixedKnownFolders::under(root)),
        .opener = std::make_shared<qo::platform::RecordingOpener>(),
        .clock = qo::platform::host_clock(),
        .resource_dir = root / "exe",
        .log_dir = std::nullopt,
        .env = env_,
        .files = qo::platform::host_files(),
        .runner = std::make_shared<qo::process::HostCommandRunner>(runtime_, env_)});
    if (state.ok()) {
      state_ = *state;
      dispatcher_ = std::make_unique<qo::app::Dispatcher>(*state, qo::app::command_table());
    }
  }
  ~App() {
    dispatcher_.reset();
    runtime_.shutdown();
  }

  bool ready() const { return dispatcher_ != nullptr; }

  // Whether every text the program masks is masked of `secret` now.
  bool learned(const std::string& secret) const { return state_->secrets->mask(secret) != secret; }

  qo::InvokeReply call(const std::string& name, const qo::json::Value& args) {
    auto answered = std::make_shared<std::promise<qo::InvokeReply>>();
    auto future = answered->get_future();
    dispatcher_->invoke(
        name, args, [answered](qo::InvokeReply reply) { answered->set_value(std::move(reply)); });
    return future.get();
  }

  // Whether the command answered as expected (`ok` or a refusal; either when none is expected).
  bool call(const std::string& name, const qo::json::Value& args, std::optional<bool> ok) {
    const qo::InvokeReply reply = call(name, args);
    if (ok && reply.ok != *ok) {
      std::fprintf(stderr, "%s answered %s\n", name.c_str(), qo::json::dump(reply.value).c_str());
    }
    return !ok || reply.ok == *ok;
  }

 private:
  std::filesystem::path root_;
  qo::Runtime runtime_{4, 8};
  qo::NullEventEmitter events_;
  std::shared_ptr<qo::platform::MemoryEnvironment> env_ =
      std::make_shared<qo::platform::MemoryEnvironment>();
  std::shared_ptr<qo::app::AppState> state_;
  std::unique_ptr<qo::app::Dispatcher> dispatcher_;
};

}  // namespace qo::bench
