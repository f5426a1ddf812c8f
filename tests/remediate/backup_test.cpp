#include "remediate/backup.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace qo::remediate {
namespace {
namespace fs = std::filesystem;
using std::chrono::system_clock;

using qo::testing::read_file;

using qo::testing::write_file;

// Every file here is far below it.
constexpr std::uint64_t kLimit = 1024 * 1024;

class BackupTest : public ::testing::Test {
 protected:
  // 2024-03-05 06:07:08 UTC
  static system_clock::time_point fixed_instant() {
    using namespace std::chrono;
    return sys_days{year{2024} / 3 / 5} + hours{6} + minutes{7} + seconds{8} + milliseconds{900};
  }

  platform::HostFiles files_;
  qo::testing::ScratchFolder scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(BackupTest, StampIsUtcSecondsWithHyphen) {
  EXPECT_EQ(backup_stamp(fixed_instant()), "20240305-060708");
}

TEST_F(BackupTest, NamesAreStampedThenNumberedFromTwoAndCopiesAreExact) {
  const std::string original = "line one\r\n\x00\xff binary\n";
  fs::path file = dir_ / "profile.ps1";
  write_file(file, original);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto backup = backup_file(files_, file, kLimit, fixed_instant());
    ASSERT_TRUE(backup.ok()) << backup.error().message();
    ASSERT_TRUE(backup->has_value());
    EXPECT_EQ((*backup)->parent_path(), dir_);
    EXPECT_EQ(read_file(**backup), original);
    EXPECT_EQ(fs::status(**backup).permissions(), fs::status(file).permissions());
    names.push_back((*backup)->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"profile.ps1.quorvalent-20240305-060708.bak",
                                             "profile.ps1.quorvalent-20240305-060708-2.bak",
                                             "profile.ps1.quorvalent-20240305-060708-3.bak"}));

  // Another second never collides.
  auto later = backup_file(files_, file, kLimit, fixed_instant() + std::chrono::seconds(1));
  ASSERT_TRUE(later.ok());
  EXPECT_EQ((*later)->filename(), "profile.ps1.quorvalent-20240305-060709.bak");
  EXPECT_EQ(read_file(file), original);
}

// The naming rules, on files held in memory.
class BackupNamingTest : public BackupTest {
 protected:
  platform::MemoryFiles memory_;
  const fs::path dir_ = "/home/u";
};

TEST_F(BackupNamingTest, EveryNameTakenIsIoAndOverwritesNothing) {
  const fs::path file = dir_ / "config.toml";
  memory_.put(file, "new");
  memory_.put(dir_ / "config.toml.quorvalent-20240305-060708.bak", "kept");
  for (int n = 2; n <= 999; ++n) {
    memory_.put(dir_ / ("config.toml.quorvalent-20240305-060708-" + std::to_string(n) + ".bak"),
                "kept");
  }
  auto backup = backup_file(memory_, file, kLimit, fixed_instant());
  ASSERT_FALSE(backup.ok());
  EXPECT_EQ(backup.error().code(), "io");
  EXPECT_EQ(memory_.content(dir_ / "config.toml.quorvalent-20240305-060708.bak"), "kept");
  EXPECT_EQ(memory_.content(dir_ / "config.toml.quorvalent-20240305-060708-999.bak"), "kept");
  EXPECT_EQ(memory_.list_folder(dir_)->size(), 1000u);

  // A name freed below the highest is not taken again: a newer backup never sorts below an older.
  // With the highest freed too, the next below it is.
  ASSERT_TRUE(memory_.remove_file(dir_ / "config.toml.quorvalent-20240305-060708-998.bak").ok());
  EXPECT_FALSE(backup_file(memory_, file, kLimit, fixed_instant()).ok());
  ASSERT_TRUE(memory_.remove_file(dir_ / "config.toml.quorvalent-20240305-060708-999.bak").ok());
  auto freed = backup_file(memory_, file, kLimit, fixed_instant());
  ASSERT_TRUE(freed.ok());
  EXPECT_EQ((*freed)->filename(), "config.toml.quorvalent-20240305-060708-998.bak");
  EXPECT_EQ(memory_.content(**freed), "new");
}

// Within one second a new backup takes a number above every name of that second beside the file,
// whatever else was removed meanwhile (a restore consumes backups), so the names keep the order in
// which the backups were made. Names of other seconds or files, and what is no backup name, count
// for nothing; anything under a backup name of the second counts, a folder too.
TEST_F(BackupNamingTest, ANewBackupTakesANumberAboveEveryBackupOfItsSecond) {
  const fs::path file = dir_ / "config.toml";
  struct Case {
    const char* what;
    std::vector<std::string> there;
    std::string taken;
  };
  const std::vector<Case> cases = {
      {"none", {}, "config.toml.quorvalent-20240305-060708.bak"},
      {"the plain name freed", {"-2"}, "config.toml.quorvalent-20240305-060708-3.bak"},
      {"a gap below", {"", "-3"}, "config.toml.quorvalent-20240305-060708-4.bak"},
      {"ten and nine", {"-9", "-10"}, "config.toml.quorvalent-20240305-060708-11.bak"},
      {"a folder", {"-5/"}, "config.toml.quorvalent-20240305-060708-6.bak"},
      {"other seconds, files and names",
       {"@20240305-060709-7", "@20240305-060707-8", "^other.toml.quorvalent-20240305-060708-9.bak",
        "^config.toml.quorvalent-20240305-060708-012.bak",
        "^config.toml.quorvalent-20240305-060708-4.bak.replaced"},
       "config.toml.quorvalent-20240305-060708.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemoryFiles memory;
    memory.put(file, "live");
    for (std::string name : c.there) {
      // "-n" of the second, "@stamp-n" of another, "^name" as written; a "/" ends a folder.
      if (name.starts_with('^')) {
        name = name.substr(1);
      } else if (name.starts_with('@')) {
        name = "config.toml.quorvalent-" + name.substr(1) + ".bak";
      } else {
        const bool folder = name.ends_with('/');
        if (folder) name.pop_back();
        name = "config.toml.quorvalent-20240305-060708" + name + ".bak";
        if (folder) {
          memory.put_folder(dir_ / name);
          continue;
        }
      }
      memory.put(dir_ / name, "older");
    }
    auto backup = backup_file(memory, file, kLimit, fixed_instant());
    ASSERT_TRUE(backup.ok()) << backup.error().message();
    EXPECT_EQ((*backup)->filename(), c.taken);
    // Listed first of its second.
    std::vector<fs::path> of_second;
    for (const fs::path& listed : list_backups(memory, file)) {
      if (listed.filename().string().find("060708") != std::string::npos) {
        of_second.push_back(listed);
      }
    }
    EXPECT_EQ(of_second.front(), **backup);
  }
}

TEST_F(BackupNamingTest, MissingFileOrFolderGivesNoBackupAndWritesNothing) {
  memory_.put_folder(dir_ / "folder");
  for (const fs::path& p : {dir_ / "missing.txt", dir_ / "folder"}) {
    auto backup = backup_file(memory_, p, kLimit, fixed_instant());
    ASSERT_TRUE(backup.ok());
    EXPECT_FALSE(backup->has_value());
  }
  EXPECT_EQ(memory_.list_folder(dir_)->size(), 1u);
}

// The copy holds the file's bytes whatever they are; a file past its editor's limit is refused
// and nothing is written.
TEST_F(BackupNamingTest, CopiesAnyBytesUpToTheLimit) {
  const fs::path file = dir_ / "config.toml";
  const std::string latin1("caf\xe9\r\n", 6);
  memory_.put(file, latin1);
  auto copied = backup_file(memory_, file, 6, fixed_instant());
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(memory_.content(**copied), latin1);
  memory_.put(file, std::string(7, 'x'));
  auto refused = backup_file(memory_, file, 6, fixed_instant());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "io error: the file is larger than 6 bytes");
  EXPECT_EQ(memory_.list_folder(dir_)->size(), 2u);
}

TEST_F(BackupNamingTest, NonUnicodeNameGetsReplacementCharacter) {
  const fs::path file = dir_ / std::string("bad\xff name.txt");
  memory_.put(file, "exact");
  auto backup = backup_file(memory_, file, kLimit, fixed_instant());
  ASSERT_TRUE(backup.ok()) << backup.error().message();
  EXPECT_EQ((*backup)->filename().string(),
            "bad\xEF\xBF\xBD name.txt.quorvalent-20240305-060708.bak");
  EXPECT_EQ(memory_.content(**backup), "exact");
}

TEST_F(BackupTest, ConcurrentBackupsGetDistinctNames) {
  fs::path file = dir_ / "rc";
  write_file(file, "content");
  std::vector<std::optional<fs::path>> got(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      auto backup = backup_file(files_, file, kLimit, fixed_instant());
      if (backup.ok()) got[i] = *backup;
    });
  }
  for (auto& t : threads) t.join();
  std::set<fs::path> distinct;
  for (auto& p : got) {
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(read_file(*p), "content");
    distinct.insert(*p);
  }
  EXPECT_EQ(distinct.size(), got.size());
}

}  // namespace
}  // namespace qo::remediate
