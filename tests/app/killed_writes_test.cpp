// A write killed between its temporary copy and the rename, in the real driver: the copy, whole,
// has the mode the file it replaces has (never more open), and the program takes it away where it
// knows it, at its next start for a file it edits and at the next save in a report's folder.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using testing::DriverHome;
using testing::DriverRun;
using testing::request;
using testing::value_of;

const std::string kKey = "sk-killed-write-123456";

// The entries of `folder` whose names begin with `prefix`.
std::vector<fs::path> entries_starting(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

// A file written the way a user's editor writes one: with the default mode of new files.
void write_plain_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
}

struct KilledWrite {
  std::string what;
  // Prepares the home and answers the request whose write is killed.
  std::function<std::string(const DriverHome&)> prepare;
  // The folder of the written file, and the name its copies begin with.
  std::string folder;
  std::string copy_prefix;
  // What the copy holds that shows it is the new content.
  std::string new_content;
  // The request of the driver run after the kill that must take the copy away.
  std::function<std::string(const DriverHome&)> next;
};

std::string next_start(const DriverHome&) {
  return request("get_app_info", json::Value::object());
}

TEST(KilledWrites, TheCopyHasTheFilesModeAndGoesWithTheNextStartOrSave) {
  const std::string profile = "Documents/PowerShell/profile.ps1";
  const std::vector<KilledWrite> cases{
      {"a PowerShell profile edited by the clean-up",
       [&](const DriverHome& home) {
         write_plain_file(home.path(profile), "$env:OPENAI_API_KEY = '" + kKey + "'\n");
         const json::Value plan =
             value_of(home, "plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}});
         EXPECT_EQ(plan["items"].size(), 1u) << json::dump(plan);
         return request("apply_env_cleanup", {{"plan", plan}});
       },
       "Documents/PowerShell", ".profile.ps1.tmp-",
       "# removed by Quorvalent Onboarding: $env:OPENAI_API_KEY = '" + kKey + "'", next_start},
      {"the registry store changed by the PATH repair",
       [](const DriverHome& home) {
         write_plain_file(home.path("registry.json"),
                          R"({"HKCU": {"Environment": {"API_TOKEN": {"type": "REG_SZ", "data": ")" +
                              kKey + R"("}}}})");
         fs::create_directories(home.path("tools"));
         const json::Value plan =
             value_of(home, "plan_path_repair", {{"dir", home.path("tools").string()}});
         return request("apply_path_repair", {{"plan", plan}});
       },
       ".", ".registry.json.tmp-", kKey, next_start},
      {"a report saved in a folder of the user's",
       [](const DriverHome& home) {
         fs::create_directories(home.path("reports"));
         return request("save_diagnostic_report", {{"path", home.path("reports/first.md").string()},
                                                   {"markdown", "# Report\nthe first one\n"}});
       },
       "reports", ".first.md.tmp-", "the first one",
       // Saved under another name: what the killed save left goes all the same.
       [](const DriverHome& home) {
         return request("save_diagnostic_report",
                        {{"path", home.path("reports/second.MD").string()},
                         {"markdown", "# Report\nthe second one\n"}});
       }},
  };
  for (const KilledWrite& c : cases) {
    SCOPED_TRACE(c.what);
    DriverHome home;
    const std::string killed_request = c.prepare(home);
    const fs::path folder = home.path(c.folder);

    const DriverRun killed = home.run(
        {killed_request}, {(testing::bin_dir() / "quorvalent-invoke").string()}, QO_KILL_AT_RENAME);
    ASSERT_EQ(killed.exit_code, 128 + SIGSYS) << "not killed at its rename: " << killed.stderr_text;
    const auto copies = entries_starting(folder, c.copy_prefix);
    ASSERT_EQ(copies.size(), 1u);
    struct stat copy {};
    ASSERT_EQ(::stat(copies[0].c_str(), &copy), 0);
    // Each file here is (or, new, is made) readable by everyone and written by its owner.
    EXPECT_EQ(copy.st_mode & 07777 & ~0644u, 0u) << "the copy is more open than its file";
    EXPECT_NE(qo::testing::read_file(copies[0]).find(c.new_content), std::string::npos);

    const DriverRun after = home.run({c.next(home)});
    EXPECT_EQ(after.answer(1)["ok"], true) << json::dump(after.answer(1)) << after.stderr_text;
    EXPECT_TRUE(entries_starting(folder, c.copy_prefix).empty());
  }
}

}  // namespace
}  // namespace qo::app
