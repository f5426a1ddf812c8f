// Times the two readers of outside data that have a size bound of their own, at a quarter, a half
// and the whole of it: the settings override (the settings loaded at start-up with a user's
// app-config.json of many keys, up to 1 MiB) and the registry store (each command that reads it,
// through the program's own set-up and dispatcher, with a store of up to 16 MiB in seven shapes:
// many values in the user's environment, as many named as keys (each value a secret the program
// learns), 110,000 of them at the bound, many installed programs, a few long values, one long Path,
// and values whose references between percent signs name each other in chains). Each should take
// about twice as long for twice the size, and at most a second at the bound; beside each time, how
// far the command raised the process's peak memory.
//
// Then, at the bound, the program started on each store and each command sent as it starts, timed
// from the start to its answer: the start reads the store once and hands that reading to the
// command.
//
// The program learns what it reads of a store once: each round of a shape whose values it learns
// runs on the program started anew, so that the command timed learns them, as the first command
// after they were stored does. A program started anew has given back the memory the rounds before
// used, and its command pays for taking it again: the word "anew" runs every shape that way, for
// figures to set beside those.
//
// Run: build/bench/readers_at_bound_bench [rounds] [word...]   (the median of `rounds` per cell, 3
// by default; a word names a column to time, or the first word of a shape to time; all of either
// when no word names one; "anew" as above)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "config/embedded_preset.h"
#include "config/settings.h"
#include "core/events.h"
#include "core/json_record.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/registry.h"
#include "process/command_runner.h"

#include "bench_program.h"
#include "loopback_stand_in.h"

namespace {

namespace fs = std::filesystem;
using qo::bench::App;
using qo::bench::Measure;
using qo::bench::measure;
using qo::bench::settings_on;
using qo::bench::write_text;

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
  // Whether the program learns the store's values as secrets: each round then runs on the program
  // started anew on a store without them, so the command timed learns them all, as the first
  // command after they were stored does.
  bool learned = false;
};

std::string value_json_typed(std::string_view type, std::string_view data) {
  return fmt::format(R"({{"type": "{}", "data": "{}"}})", type, data);
}

std::string value_json(std::string_view data) {
  return value_json_typed("REG_SZ", data);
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
      {"key-like user values",
       [](std::size_t size) {
         // As many values as the first shape, each named as a tool's key: the program learns
         // every one as a secret.
         std::string env = R"("Path": {"type": "REG_EXPAND_SZ", "data": "/opt/tools"})";
         for (std::size_t i = 0; env.size() + 1024 < size; ++i) {
           env += fmt::format(R"(, "TOOL{}_API_KEY": {})", i,
                              value_json(fmt::format("sk-tool{}-{:012x}", i,
                                                     (i + 1) * 0x9e3779b97f4a7c15u >> 16)));
         }
         return R"({"HKCU": {"Environment": {)" + env + "}, " + common_keys() + "}}";
       },
       true},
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
      {"110,000 user values",
       [](std::size_t size) {
         // 110,000 values at the bound, as many less in a smaller store; each about as long.
         const std::size_t count = 110'000 * size / qo::platform::kMaxRegistryStoreBytes;
         const std::size_t room = size / count - 64;
         std::string env = R"("Path": {"type": "REG_EXPAND_SZ", "data": "/opt/tools"})";
         for (std::size_t i = 0; i < count; ++i) {
           const std::string data = fmt::format("value {} ", i);
           env += fmt::format(R"(, "QO_USER_VALUE_{}": {})", i,
                              value_json(data + std::string(room - data.size(), 'v')));
         }
         return R"({"HKCU": {"Environment": {)" + env + "}, " + common_keys() + "}}";
       }},
      {"a few long values",
       [](std::size_t size) {
         std::string path = "/opt/tools";
         while (path.size() + 512 < size / 2) path += ":/opt/folder-" + std::to_string(path.size());
         const std::string note(size / 2 - 512, 'x');
         return R"({"HKCU": {"Environment": {"Path": )" + value_json(path) + R"(, "QO_NOTE": )" +
                value_json(note) + "}, " + common_keys() + "}}";
       }},
      {"a long Path",
       [](std::size_t size) {
         // Folders none of which holds a program, some given twice and in other spellings, and
         // the tools' folder last.
         std::string path;
         for (std::size_t i = 0; path.size() + 1024 < size; ++i) {
           path += fmt::format("/opt/folder-{}:", i % 3 == 2 ? i - 1 : i);
           if (i % 7 == 0) path += fmt::format("%HOME%/folder-{}/:", i);
         }
         path += "/opt/tools";
         return R"({"HKCU": {"Environment": {"Path": )" + value_json_typed("REG_EXPAND_SZ", path) +
                "}, " + common_keys() + "}}";
       }},
      {"expansion chains",
       [](std::size_t size) {
         // A long value, references that double it down a chain of names, and many values and
         // Path entries that name the chain's head: each pass could insert far more than the
         // store holds.
         std::string env = R"("QO_LINK_32": )" + value_json(std::string(size / 8, 'x'));
         for (int i = 31; i >= 0; --i) {
           env += fmt::format(R"(, "QO_LINK_{}": {})", i,
                              value_json_typed("REG_EXPAND_SZ",
                                               fmt::format("%QO_LINK_{0}%;%QO_LINK_{0}%", i + 1)));
         }
         std::string path = "/opt/tools";
         for (std::size_t i = 0; env.size() + path.size() + 1024 < size; ++i) {
           env += fmt::format(R"(, "QO_USE_{}": {})", i,
                              value_json_typed("REG_EXPAND_SZ", "%QO_LINK_0%%QO_LINK_1%"));
           path += fmt::format(":%QO_LINK_{}%", i % 33);
         }
         return R"({"HKCU": {"Environment": {"Path": )" + value_json_typed("REG_EXPAND_SZ", path) +
                ", " + env + "}, " + common_keys() + "}}";
       }},
  };
  return all;
}

struct CommandCall {
  const char* column;
  std::string name;
  qo::json::Value args;
  // Whether it answers a value or refuses; none: either (a write past the bound is refused).
  std::optional<bool> ok = true;
  // Asked before each run, untimed: the answer that becomes the argument `prepared`.
  std::optional<std::pair<std::string, qo::json::Value>> before;
  const char* prepared = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  // The heap as the program sets it up.
  qo::platform::keep_large_blocks_on_heap();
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
      const double ms =
          measure(
              rounds, [] {},
              [&] {
                auto loaded = qo::config::load_settings(files, std::nullopt, config_dir);
                return loaded.ok() &&
                       loaded->source == qo::config::ConfigSource::BundledWithOverride;
              })
              .ms;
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
      {"env_checks", "run_env_checks", qo::json::Value::object()},
      {"verify", "verify_setup", {{"request", {{"tool", "codex"}}}}},
      {"plan_path", "plan_path_repair", {{"dir", tools}}},
      {"apply_stale",
       "apply_path_repair",
       {{"plan",
         {{"dir", tools},
          {"platform", "windows"},
          {"location", "HKCU\\Environment\\Path"},
          {"displayCommand", "reg add (a value the store no longer gives)"},
          {"alreadyPresent", false},
          {"createsBackup", false}}}},
       false},
      {"apply_path", "apply_path_repair", qo::json::Value::object(), std::nullopt,
       std::make_pair(std::string("plan_path_repair"), qo::json::Value{{"dir", tools}}), "plan"},
      {"plan_cleanup", "plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}}},
  };
  qo::bench::LoopbackStandIn stand_in;
  const std::string settings = settings_on(stand_in);
  auto app = std::make_unique<App>(home, settings);
  if (!app->ready()) return 1;
  // The program started anew on a store of one key, once its start has learned that key: what it
  // learns of a store written afterwards, the command learns.
  const auto start_anew = [&] {
    app.reset();
    const std::string marker = "bench-marker-Kx93mQ7wPa";
    write_text(home / "registry.json",
               R"({"HKCU": {"Environment": {"QO_BENCH_API_KEY": )" + value_json(marker) + "}}}");
    app = std::make_unique<App>(home, settings);
    if (!app->ready()) return false;
    while (!app->learned(marker)) std::this_thread::yield();
    return true;
  };

  // The words after the rounds name the columns to time (all when none does) and the first words
  // of the shapes (all when none does).
  std::vector<std::string_view> words;
  for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
  std::vector<CommandCall> timed;
  for (const auto& command : commands) {
    if (std::find(words.begin(), words.end(), command.column) != words.end()) {
      timed.push_back(command);
    }
  }
  if (timed.empty()) timed = commands;
  const auto names_shape = [&](const Shape& shape) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
      return std::string_view(shape.name).starts_with(w);
    });
  };
  const bool every_shape = std::none_of(shapes().begin(), shapes().end(), names_shape);
  const bool all_anew = std::find(words.begin(), words.end(), "anew") != words.end();
  std::printf("\nregistry store (each command's answer in ms; below it, +MB of peak memory)\n");
  std::printf("%-20s %-8s", "shape", "size");
  for (const auto& command : timed) std::printf(" %11s", command.column);
  std::printf("\n");
  for (const Shape& shape : shapes()) {
    if (!every_shape && !names_shape(shape)) continue;
    for (const std::size_t size :
         {qo::platform::kMaxRegistryStoreBytes / 4, qo::platform::kMaxRegistryStoreBytes / 2,
          qo::platform::kMaxRegistryStoreBytes}) {
      const std::string text = shape.text(size);
      if (text.size() > qo::platform::kMaxRegistryStoreBytes) {
        std::fprintf(stderr, "the store of %s is past the bound\n", shape.name);
        return 1;
      }
      std::vector<Measure> row;
      for (const auto& command : timed) {
        qo::json::Value args = command.args;
        row.push_back(measure(
            rounds,
            // The store as the first round found it, also after a command that wrote it.
            [&] {
              if ((shape.learned || all_anew) && !start_anew()) status = 1;
              write_text(home / "registry.json", text);
              if (command.before) {
                args[command.prepared] =
                    app->call(command.before->first, command.before->second).value;
              }
            },
            [&] { return app->call(command.name, args, command.ok); }));
        if (row.back().ms < 0) status = 1;
      }
      std::printf("%-20.20s %-8s", shape.name, qo::platform::size_text(size).c_str());
      for (const Measure& cell : row) std::printf(" %11.0f", cell.ms);
      std::printf("\n%-29s", "");
      for (const Measure& cell : row) std::printf(" %+11.0f", cell.peak_mb);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  // The program started on a store at the bound, and each command sent as it starts: timed from
  // the start to the answer, the start's reading of the store in it, which the command is handed.
  std::printf(
      "\nregistry store at the bound, the program started on it (from the start to the "
      "command's answer in ms; below it, +MB of peak memory)\n");
  std::printf("%-29s", "shape");
  for (const auto& command : timed) {
    if (!command.before) std::printf(" %11s", command.column);
  }
  std::printf("\n");
  for (const Shape& shape : shapes()) {
    if (!every_shape && !names_shape(shape)) continue;
    const std::string text = shape.text(qo::platform::kMaxRegistryStoreBytes);
    std::vector<Measure> row;
    for (const auto& command : timed) {
      if (command.before) continue;
      row.push_back(measure(
          rounds,
          [&] {
            app.reset();
            write_text(home / "registry.json", text);
          },
          [&] {
            app = std::make_unique<App>(home, settings);
            return app->ready() && app->call(command.name, command.args, command.ok);
          }));
      if (row.back().ms < 0) status = 1;
    }
    std::printf("%-29.29s", shape.name);
    for (const Measure& cell : row) std::printf(" %11.0f", cell.ms);
    std::printf("\n%-29s", "");
    for (const Measure& cell : row) std::printf(" %+11.0f", cell.peak_mb);
    std::printf("\n");
    std::fflush(stdout);
  }
  app.reset();
  fs::remove_all(root);
  return status;
}
