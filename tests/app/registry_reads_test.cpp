// Every command that looks at the registry store reads it at most once, however many values it
// looks at: its work on the store grows in proportion to the store, never with the store's size
// times the number of its look-ups.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/json_record.h"
#include "platform/files.h"

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using testing::TempApp;

// The host's files, counting the bytes read of one file: the work a command does on it.
class CountingFiles final : public platform::Files {
 public:
  explicit CountingFiles(fs::path watched) : watched_(std::move(watched)) {}

  std::size_t bytes_read() const { return bytes_read_; }
  void reset() { bytes_read_ = 0; }

  Result<std::string> read_file(const fs::path& file, std::uint64_t limit) const override {
    auto read = inner_->read_file(file, limit);
    if (read.ok() && file == watched_) bytes_read_ += read->size();
    return read;
  }
  Status read_in_pieces(const fs::path& file,
                        const std::function<Status(std::string_view)>& piece) const override {
    return inner_->read_in_pieces(file, [&](std::string_view bytes) {
      if (file == watched_) bytes_read_ += bytes.size();
      return piece(bytes);
    });
  }
  Status write_file_atomically(const fs::path& file, std::string_view bytes,
                               platform::FileMode mode, platform::LinkMode links) override {
    return inner_->write_file_atomically(file, bytes, mode, links);
  }
  Result<std::unique_ptr<platform::AtomicWriter>> atomic_writer(
      const fs::path& file, platform::FileMode mode, platform::LinkMode links,
      platform::TempNaming naming) override {
    return inner_->atomic_writer(file, mode, links, naming);
  }
  void remove_abandoned_partial_files(const fs::path& folder) override {
    inner_->remove_abandoned_partial_files(folder);
  }
  void remove_abandoned_temp_files(const fs::path& file) override {
    inner_->remove_abandoned_temp_files(file);
  }
  Status create_new_file(const fs::path& file) override { return inner_->create_new_file(file); }
  Result<std::optional<fs::path>> write_new_file(const std::vector<fs::path>& names,
                                                 std::string_view bytes, const fs::path& like,
                                                 platform::FileMode mode) override {
    return inner_->write_new_file(names, bytes, like, mode);
  }
  Status remove_file(const fs::path& file) override { return inner_->remove_file(file); }
  Status create_folders(const fs::path& folder) override { return inner_->create_folders(folder); }
  Result<std::optional<platform::FileInfo>> stat(const fs::path& path) const override {
    return inner_->stat(path);
  }
  bool is_executable_file(const fs::path& path) const override {
    return inner_->is_executable_file(path);
  }
  Result<fs::path> canonical(const fs::path& path) const override {
    return inner_->canonical(path);
  }
  Result<std::vector<platform::FolderEntry>> list_folder(const fs::path& folder) const override {
    return inner_->list_folder(folder);
  }
  Status write_in_folder(const fs::path& folder, const std::string& name, std::string_view bytes,
                         const std::function<Status(const fs::path&)>& check) override {
    return inner_->write_in_folder(folder, name, bytes, check);
  }

 private:
  std::shared_ptr<platform::Files> inner_ = platform::host_files();
  fs::path watched_;
  mutable std::atomic<std::size_t> bytes_read_ = 0;
};

// A store of about `size` bytes: many values in the user's environment, many installed programs,
// and, beside them, the values the commands look for (the user's Path, the installer's language).
std::string store_text(std::size_t size) {
  const std::size_t entries = size / 200;
  std::string environment = R"("Path": {"type": "REG_EXPAND_SZ", "data": "/opt/tools"})";
  std::string keys;
  for (std::size_t i = 0; i < entries; ++i) {
    environment +=
        fmt::format(R"(, "QO_VALUE_{}": {{"type": "REG_SZ", "data": "value {}"}})", i, i);
    keys += fmt::format(R"(, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App {}": )"
                        R"({{"DisplayName": {{"type": "REG_SZ", "data": "Application {}"}}}})",
                        i, i);
  }
  return R"({"HKCU": {"Environment": {)" + environment + "}" + keys +
         R"(, "Software\\quorvalent\\Quorvalent Onboarding": )"
         R"({"Installer Language": {"type": "REG_SZ", "data": "2052"}}}})";
}

struct CommandCall {
  std::string name;
  json::Value args;
  // Whether the command answers a value; else it refuses (having read what it compares).
  bool answers = true;
};

TEST(RegistryReads, EachCommandReadsTheStoreOnceWhateverItsSize) {
  TempApp app;
  const fs::path store = app.root.path() / "registry.json";
  const fs::path tools = app.root.path() / "tools";
  fs::create_directories(tools);
  auto files = std::make_shared<CountingFiles>(store);
  app.registry = std::make_shared<platform::JsonRegistryStore>(store, files);
  // The start reads what the machine stores on the blocking pool: it has read the store once it
  // has learned the key stored there, and reads no more of it.
  const std::string stored_key = "stored-Kx93mQ7wPa";
  ASSERT_TRUE(platform::JsonRegistryStore(store)
                  .write_value(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
                               "SERVICE_API_KEY", platform::RegistryValue::string(stored_key))
                  .ok());
  app.start();
  while (app.state->secrets->mask(stored_key) == stored_key) std::this_thread::yield();
  // A plan the machine no longer matches: refused once the plan is rebuilt.
  json::Value stale_plan = {{"dir", tools.string()},
                            {"platform", "windows"},
                            {"location", "HKCU\\Environment\\Path"},
                            {"displayCommand", "reg add (another value)"},
                            {"alreadyPresent", false},
                            {"createsBackup", false}};
  const std::vector<CommandCall> commands{
      {"get_app_info", json::Value::object()},
      {"run_env_check", {{"id", "env_vars"}}},
      {"run_env_check", {{"id", "cc_switch"}}},
      {"plan_path_repair", {{"dir", tools.string()}}},
      {"apply_path_repair", {{"plan", stale_plan}}, false},
      {"plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}}},
  };
  constexpr std::size_t kSmall = 256 * 1024;
  for (const CommandCall& command : commands) {
    std::vector<std::size_t> work;
    for (const std::size_t size : {kSmall, 4 * kSmall}) {
      const std::string text = store_text(size);
      std::ofstream(store, std::ios::binary | std::ios::trunc) << text;
      files->reset();
      const auto answer = app.call(command.name, command.args);
      EXPECT_EQ(answer.reply.ok, command.answers) << json::dump(answer.reply.value);
      work.push_back(files->bytes_read());
      // One read of the store at most: the command's look-ups answer from what it read.
      EXPECT_LE(files->bytes_read(), text.size())
          << command.name << " " << json::dump(command.args) << " read the store "
          << static_cast<double>(files->bytes_read()) / static_cast<double>(text.size())
          << " times at " << text.size() << " bytes";
    }
    EXPECT_LE(work[1], 5 * work[0])
        << command.name << ": " << work[0] << " bytes, then " << work[1];
  }
}

}  // namespace
}  // namespace qo::app
