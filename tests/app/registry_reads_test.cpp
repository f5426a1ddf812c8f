// Every command that looks at the registry store reads it at most once, however many values it
// looks at, and its work and memory grow in proportion to the store, never with the store's size
// times the number of its look-ups or values. The work is counted, not timed: the bytes read of
// the store, the calls on the file system, and the bytes the process allocates (every copy, every
// map and every text the command makes), with the most it holds at once. Each command runs on a
// still runtime and is counted to the end of all it started, so what is counted is its own.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "config/embedded_preset.h"
#include "core/json_record.h"
#include "platform/files.h"
#include "support/counting_files.h"
#include "support/growth_timing.h"
#include "support/scratch_folder.h"
#include "support/times_kept.h"

namespace {

// What the process allocates, counted by the allocation functions below (which this test binary
// uses in place of the standard ones): bytes in all, and the most what it holds rose above an
// earlier low since the last `restart`. A rise from a low, not from what was held at the restart:
// what was held before a command may be given back during it, and its own memory then rises
// from there.
struct Allocations {
  std::atomic<std::size_t> bytes{0};

  void restart() {
    bytes = 0;
    std::lock_guard lock(mutex_);
    lowest_ = held_;
    most_rise_ = 0;
  }
  void took(void* block) {
    const std::size_t size = ::malloc_usable_size(block);
    bytes += size;
    std::lock_guard lock(mutex_);
    held_ += size;
    most_rise_ = std::max(most_rise_, held_ - lowest_);
  }
  void gave(void* block) {
    const std::size_t size = ::malloc_usable_size(block);
    std::lock_guard lock(mutex_);
    held_ -= size;
    lowest_ = std::min(lowest_, held_);
  }
  std::size_t most_rise() {
    std::lock_guard lock(mutex_);
    return most_rise_;
  }

 private:
  // A lock that allocates nothing, so the allocation functions may take it.
  struct SpinLock {
    std::atomic_flag flag;
    void lock() {
      while (flag.test_and_set(std::memory_order_acquire)) flag.wait(true);
    }
    void unlock() {
      flag.clear(std::memory_order_release);
      flag.notify_one();
    }
  };
  SpinLock mutex_;
  std::size_t held_ = 0;
  std::size_t lowest_ = 0;
  std::size_t most_rise_ = 0;
};

Allocations allocations;

void* counted_new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  allocations.took(block);
  return block;
}

void counted_delete(void* block) noexcept {
  if (block == nullptr) return;
  allocations.gave(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_new(size);
}
void* operator new[](std::size_t size) {
  return counted_new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept {
  counted_delete(block);
}
void operator delete[](void* block) noexcept {
  counted_delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
  counted_delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  counted_delete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  counted_delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  counted_delete(block);
}

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using qo::testing::CountingFiles;
using testing::TempApp;

// A store of about `size` bytes: many values in the user's environment, many installed programs, a
// long Path with folders named twice, a long value that many others name between percent signs,
// and, beside them, the values the commands look for (the installer's language).
std::string store_text(std::size_t size) {
  const std::size_t entries = size / 400;
  const std::string long_value(size / 16, 'x');
  std::string path = "/opt/tools";
  std::string environment;
  std::string keys;
  for (std::size_t i = 0; i < entries; ++i) {
    path += fmt::format(":/opt/qo-missing-{}:%QO_DIR%/{}", i % 3 == 2 ? i - 1 : i, i);
    environment +=
        fmt::format(R"(, "QO_VALUE_{}": {{"type": "REG_SZ", "data": "value {}"}}, )"
                    R"("QO_NAMES_LONG_{}": {{"type": "REG_EXPAND_SZ", "data": "%QO_LONG%"}})",
                    i, i, i);
    keys += fmt::format(R"(, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App {}": )"
                        R"({{"DisplayName": {{"type": "REG_SZ", "data": "Application {}"}}}})",
                        i, i);
  }
  return R"({"HKCU": {"Environment": {"Path": {"type": "REG_EXPAND_SZ", "data": ")" + path +
         R"("}, "QO_DIR": {"type": "REG_SZ", "data": "/opt/qo-dir"}, )"
         R"("QO_LONG": {"type": "REG_SZ", "data": ")" +
         long_value + "\"}" + environment + "}" + keys +
         R"(, "Software\\quorvalent\\Quorvalent Onboarding": )"
         R"({"Installer Language": {"type": "REG_SZ", "data": "2052"}}}})";
}

// The shipped settings with every address the checks probe on a closed port of this machine: a
// probe is refused at once.
json::Value settings_on_closed_port() {
  auto settings = json::parse(config::embedded_preset_text());
  EXPECT_TRUE(settings.ok());
  json::Value& doc = *settings;
  const std::string closed = "http://127.0.0.1:9/";
  for (auto& entry : doc["mirrors"]["npmRegistries"]) entry["url"] = closed;
  doc["gateway"]["baseUrl"] = closed + "v1";
  doc["ccSwitch"]["releasesApi"] = closed + "releases/latest";
  return doc;
}

struct CommandCall {
  std::string name;
  json::Value args;
  // Whether the command answers a value; else it refuses (having read what it compares).
  bool answers = true;
  // The readings it makes of a store unchanged since the start: none, or one for a change, which
  // reads the store anew while it holds it.
  std::size_t reads_of_unchanged = 0;
};

// What one command did with a store.
struct Work {
  std::size_t store_bytes = 0;
  std::size_t bytes_read = 0;
  std::size_t file_calls = 0;
  std::size_t allocated = 0;
  std::size_t most_held = 0;  // the most it rose above an earlier low
};

// An app over a store it reads through `files` (`stored` beside a key, or the key alone), started
// with the shipped settings on a closed port, with what it learns of the store at start already
// learned; and the commands that look at the store, each with its arguments.
struct StoreApp {
  TempApp app;
  fs::path store = app.root.path() / "registry.json";
  fs::path tools = app.root.path() / "tools";
  std::shared_ptr<CountingFiles> files =
      std::make_shared<CountingFiles>(platform::host_files(), store);

  explicit StoreApp(const std::string& stored = {}) {
    fs::create_directories(tools);
    app.registry = std::make_shared<platform::JsonRegistryStore>(store, files);
    app.files = files;
    app.write_override(settings_on_closed_port());
    if (!stored.empty()) std::ofstream(store, std::ios::binary) << stored;
    const std::string stored_key = "stored-Kx93mQ7wPa";
    EXPECT_TRUE(platform::JsonRegistryStore(store)
                    .write_value(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
                                 "SERVICE_API_KEY", platform::RegistryValue::string(stored_key))
                    .ok());
    // The start reads what the machine stores on the blocking pool: once the runtime is still, it
    // has read the store once and learned the key stored there, and reads no more of it. The
    // reading is in progress when the start returns, so a runtime found still too soon shows.
    files->reset();
    app.start(testing::StartReading::InProgress);
    app.runtime.wait_until_still();
    EXPECT_FALSE(app.state->secrets->reading())
        << "the runtime was found still while the start's reading was in progress";
    EXPECT_EQ(files->bytes_read(), fs::file_size(store)) << "the start did not read the store once";
    EXPECT_NE(app.state->secrets->mask(stored_key), stored_key)
        << "the start did not learn what the store holds";
  }

  std::vector<CommandCall> commands() const {
    // A plan the machine no longer matches: refused once the plan is rebuilt.
    json::Value stale_plan = {{"dir", tools.string()},
                              {"platform", "windows"},
                              {"location", "HKCU\\Environment\\Path"},
                              {"displayCommand", "reg add (another value)"},
                              {"alreadyPresent", false},
                              {"createsBackup", false}};
    return {
        {"get_app_info", json::Value::object()},
        {"run_env_check", {{"id", "env_vars"}}},
        {"run_env_check", {{"id", "cc_switch"}}},
        {"run_env_check", {{"id", "node"}}},
        {"run_env_checks", json::Value::object()},
        {"verify_setup", {{"request", {{"tool", "codex"}}}}},
        {"plan_path_repair", {{"dir", tools.string()}}},
        {"apply_path_repair", {{"plan", stale_plan}}, false, 1},
        {"plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}}},
    };
  }
};

TEST(RegistryReads, EachCommandReadsTheStoreOnceAndWorksInProportionToIt) {
  StoreApp fixture;
  TempApp& app = fixture.app;
  const fs::path& store = fixture.store;
  CountingFiles* files = fixture.files.get();
  const std::vector<CommandCall> commands = fixture.commands();
  constexpr std::size_t kSmall = 256 * 1024;
  for (const CommandCall& command : commands) {
    SCOPED_TRACE(command.name + " " + json::dump(command.args));
    std::vector<Work> work;
    for (const std::size_t size : {kSmall, 4 * kSmall}) {
      const std::string text = store_text(size);
      std::ofstream(store, std::ios::binary | std::ios::trunc) << text;
      files->reset();
      allocations.restart();
      const auto answer = app.call(command.name, command.args);
      // What the command does is all it started, to its end: letting go of what it read once it
      // has answered is its own too. Nothing else runs meanwhile, so the next command starts on a
      // runtime with nothing left to do.
      app.runtime.wait_until_still();
      work.push_back({text.size(), files->bytes_read(), files->calls(), allocations.bytes,
                      allocations.most_rise()});
      EXPECT_EQ(answer.reply.ok, command.answers) << json::dump(answer.reply.value);
      // One read of the store at most: the command's look-ups answer from what it read.
      EXPECT_LE(work.back().bytes_read, text.size())
          << "read the store "
          << static_cast<double>(files->bytes_read()) / static_cast<double>(text.size())
          << " times at " << text.size() << " bytes";
    }
    // Four times the store: about four times the work, and never sixteen, as work per value
    // times the values would be.
    const Work& small = work[0];
    const Work& large = work[1];
    const double grown = static_cast<double>(large.store_bytes) / small.store_bytes;
    const auto within = [&](std::size_t before, std::size_t after) {
      return static_cast<double>(after) <=
             1.5 * grown * static_cast<double>(std::max<std::size_t>(before, 1));
    };
    EXPECT_TRUE(within(small.bytes_read, large.bytes_read))
        << small.bytes_read << " bytes read, then " << large.bytes_read;
    EXPECT_TRUE(within(small.file_calls, large.file_calls))
        << small.file_calls << " calls on the files, then " << large.file_calls;
    EXPECT_TRUE(within(small.allocated, large.allocated))
        << small.allocated << " bytes allocated, then " << large.allocated;
    EXPECT_TRUE(within(small.most_held, large.most_held))
        << small.most_held << " bytes held at most, then " << large.most_held;
  }
}

// The start reads the store once, and every command after it is handed that reading while the
// store is unchanged: none reads it again (but a change, which reads it anew while it holds it).
// A store swapped for one of the same size with its modification time put back is read anew.
TEST(RegistryReads, TheStartsReadingOfTheStoreServesTheCommandsWhileItIsUnchanged) {
  StoreApp fixture(store_text(256 * 1024));
  TempApp& app = fixture.app;
  CountingFiles* files = fixture.files.get();
  const std::size_t size = fs::file_size(fixture.store);
  for (const CommandCall& command : fixture.commands()) {
    SCOPED_TRACE(command.name + " " + json::dump(command.args));
    files->reset();
    const auto answer = app.call(command.name, command.args);
    app.runtime.wait_until_still();
    EXPECT_EQ(answer.reply.ok, command.answers) << json::dump(answer.reply.value);
    EXPECT_EQ(files->bytes_read(), command.reads_of_unchanged * size);
  }
  std::string swapped = qo::testing::read_file(fixture.store);
  swapped.replace(swapped.find("/opt/qo-dir"), 11, "/opt/qo-new");
  qo::testing::swap_keeping_times(fixture.store, swapped,
                                  qo::testing::SameSizeSwap::WrittenInPlace);
  files->reset();
  EXPECT_TRUE(app.call("get_app_info").reply.ok);
  app.runtime.wait_until_still();
  EXPECT_EQ(files->bytes_read(), size) << "a store changed since the start was not read anew";
}

// A store of about `size` bytes made mostly of keys, each with one value: installed programs and
// the vendors' keys, beside a short user environment.
std::string keys_text(std::size_t size) {
  std::string keys;
  for (std::size_t i = 0; keys.size() < size; ++i) {
    keys += fmt::format(R"(, "Software\\Vendor {}\\Product": )"
                        R"({{"Version": {{"type": "REG_SZ", "data": "{}.0"}}}})",
                        i, i);
    keys += fmt::format(R"(, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App {}": )"
                        R"({{"DisplayName": {{"type": "REG_SZ", "data": "Application {}"}}}})",
                        i, i);
  }
  return R"({"HKCU": {"Environment": {"Path": {"type": "REG_EXPAND_SZ", "data": "/opt/tools"}})" +
         keys + "}}";
}

// What the counts above miss: work that reads and allocates nothing, such as comparing each key
// with every one before it. The processor time of each command at two sizes of a store of many
// keys, to the end of all it started, the fastest of three (a time bound: runs alone).
TEST(RegistryReadsTiming, EachCommandTakesTimeInProportionToTheStore) {
  StoreApp fixture;
  constexpr std::size_t kSmall = 512 * 1024;
  for (const CommandCall& command : fixture.commands()) {
    SCOPED_TRACE(command.name + " " + json::dump(command.args));
    std::vector<qo::testing::Duration> took;
    for (const std::size_t size : {kSmall, 8 * kSmall}) {
      std::ofstream(fixture.store, std::ios::binary | std::ios::trunc) << keys_text(size);
      took.push_back(qo::testing::fastest_run(3, [&] {
        EXPECT_EQ(fixture.app.call(command.name, command.args).reply.ok, command.answers);
        fixture.app.runtime.wait_until_still();
      }));
    }
    // Eight times the store: about eight times the time, up to twice that where the larger store
    // no longer fits the caches; work per key times the keys would take sixty-four times and more.
    EXPECT_TRUE(qo::testing::took_less_than(took[1], 32, took[0]));
  }
}

}  // namespace
}  // namespace qo::app
