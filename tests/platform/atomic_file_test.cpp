#include "platform/atomic_file.h"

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

}  // namespace
}  // namespace qo::platform
