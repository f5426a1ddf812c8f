#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchFolder;

fs::perms mode_of(const fs::path& file) {
  return fs::status(file).permissions();
}

TEST(AtomicFileTest, ReplacesContentKeepingModeAndLeavesNoTemporaryFile) {
  ScratchFolder scratch;
  const fs::path file = scratch.write("profile.ps1", "old\r\n", 0640);
  ASSERT_TRUE(write_file_atomically(file, "new\r\n").ok());
  EXPECT_EQ(read_file(file), "new\r\n");
  EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFileTest, NewFileInANewFolderIsOwnerOnly) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "a" / "b" / "store.json";
  ASSERT_TRUE(write_file_atomically(file, "{}").ok());
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomicFileTest, ALinkKeepsPointingAtTheReplacedFile) {
  ScratchFolder scratch;
  const fs::path real = scratch.write("real.txt", "old");
  const fs::path link = scratch.path() / "link.txt";
  fs::create_symlink(real, link);
  ASSERT_TRUE(write_file_atomically(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A write killed before its rename leaves its temporary file; the next write of the same target
// removes it, but not one that a live writer still holds.
TEST(AtomicFileTest, AbandonedTemporaryFilesGoWithTheNextWrite) {
  ScratchFolder scratch;
  const fs::path file = scratch.write("profile.ps1", "old");
  scratch.write(".profile.ps1.tmp-Ab12Cd", "sk-abandoned", 0600);
  const fs::path live = scratch.write(".profile.ps1.tmp-Live01", "being written", 0600);
  scratch.write(".other.ps1.tmp-Xy34Zw", "not ours", 0600);
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(write_file_atomically(file, "new").ok());
  EXPECT_EQ(names_in(scratch.path()),
            (std::vector<std::string>{".other.ps1.tmp-Xy34Zw", ".profile.ps1.tmp-Live01",
                                      "profile.ps1"}));
  ::close(held);
  remove_abandoned_temp_files(scratch.path() / "other.ps1");
  remove_abandoned_temp_files(file);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"profile.ps1"});
}

// The file keeps every bit of its mode and its owner, or is left alone.
TEST(AtomicFileTest, KeepsModeAndOwnerOrRefuses) {
  ScratchFolder scratch;
  struct Case {
    mode_t mode;
    bool foreign_owner;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {0444, false, false},  // read-only
      {0400, false, false},
      {04755, false, true},  // set-user-ID
      {02775, false, true},  // set-group-ID
      {01644, false, true},
      {0666, true, true},   // another user's file that we may write: it stays theirs
      {0644, true, false},  // another user's file that we may not write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:o}{}", c.mode, c.foreign_owner ? " foreign" : ""));
    const fs::path file = scratch.write("f", "old", c.mode);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.foreign_owner && ::chown(file.c_str(), 4242, 4242) != 0)
      continue;  // needs the administrator
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    Status written = write_file_atomically(file, "new");
    EXPECT_EQ(written.ok(), c.replaced) << (written.ok() ? "" : written.error().message());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(read_file(file), c.replaced ? "new" : "old");
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"f"});
    ::chmod(file.c_str(), 0644);
    fs::remove(file);
  }
}

TEST(AtomicFileTest, ANewFileTakesTheFirstFreeNameAndNeverOverwrites) {
  ScratchFolder scratch;
  const fs::path like = scratch.write("profile.ps1", "content", 0640);
  scratch.write("b.1", "taken");
  const std::vector<fs::path> names = {scratch.path() / "b.1", scratch.path() / "b.2"};
  auto placed = write_new_file(names, "copy", like);
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(*placed, names[1]);
  EXPECT_EQ(read_file(names[0]), "taken");
  EXPECT_EQ(read_file(names[1]), "copy");
  EXPECT_EQ(mode_of(names[1]),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto none = write_new_file(names, "again", like);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"b.1", "b.2", "profile.ps1"}));
}

}  // namespace
}  // namespace qo::platform
