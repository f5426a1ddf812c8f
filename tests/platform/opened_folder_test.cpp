// Writing a file in a folder held open, as a user who may write the file but not replace it in
// one step.
#include "platform/opened_folder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_error.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchFolder;

// Who writes: "nobody" when this process may switch users (it runs as the administrator), else
// this very user.
struct Writer {
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  bool switched = false;
};

Writer writing_user() {
  if (::geteuid() != 0) return {};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return {};
  return {.uid = nobody->pw_uid, .gid = nobody->pw_gid, .switched = true};
}

// Writes `bytes` as `name` in `folder` in a child process that runs as `writer`; answers "ok" or
// the error's message.
std::string write_as(const Writer& writer, const fs::path& folder, const std::string& name,
                     const std::string& bytes) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string said = "cannot switch to the writing user";
    if (!writer.switched ||
        (::setgroups(0, nullptr) == 0 && ::setgid(writer.gid) == 0 && ::setuid(writer.uid) == 0)) {
      auto opened = OpenedFolder::open(folder);
      const Status written = opened.ok() ? opened->write_file(name, bytes) : Status(opened.error());
      said = written.ok() ? "ok" : written.error().message();
    }
    (void)!::write(pipe_fds[1], said.data(), said.size());
    std::_Exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// A folder the user may not make files in, holding a report the user may write: the report is
// written in place; a link, a FIFO and a new name are still refused, and nothing else is made.
TEST(OpenedFolderTest, WritesInPlaceInAFolderThatTakesNoNewFile) {
  const Writer writer = writing_user();
  ScratchFolder scratch;
  fs::permissions(scratch.path(), fs::perms(0755));
  const fs::path locked = scratch.path() / "locked";
  const fs::path report = scratch.write("locked/report.md", "an older and longer report\n", 0640);
  ASSERT_EQ(::chown(report.c_str(), writer.uid, writer.gid), 0);
  const fs::path elsewhere = scratch.write("elsewhere.md", "kept\n", 0666);
  fs::create_symlink(elsewhere, locked / "link.md");
  ASSERT_EQ(::mkfifo((locked / "fifo.md").c_str(), 0666), 0);
  fs::permissions(locked, fs::perms(0555));

  EXPECT_EQ(write_as(writer, locked, "report.md", "# new\n"), "ok");
  EXPECT_EQ(write_as(writer, locked, "link.md", "# new\n"), "io error: not a regular file");
  EXPECT_EQ(write_as(writer, locked, "fifo.md", "# new\n"), "io error: not a regular file");
  EXPECT_EQ(write_as(writer, locked, "new.md", "# new\n"),
            "io error: Permission denied (os error 13)");

  EXPECT_EQ(read_file(report), "# new\n");
  struct stat written {};
  ASSERT_EQ(::stat(report.c_str(), &written), 0);
  EXPECT_EQ(written.st_uid, writer.uid);
  EXPECT_EQ(written.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(elsewhere), "kept\n");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(locked / "fifo.md")));
  EXPECT_EQ(names_in(locked), (std::vector<std::string>{"fifo.md", "link.md", "report.md"}));
  fs::permissions(locked, fs::perms(0755));
}

// A report of another owner that the user may write, in the user's own folder: the new content
// could not be given that owner, so the report is written in place and stays the other's.
TEST(OpenedFolderTest, WritesInPlaceAReportOfAnotherOwner) {
  const Writer writer = writing_user();
  if (!writer.switched) GTEST_SKIP() << "no other user to write as";
  ScratchFolder scratch;
  fs::permissions(scratch.path(), fs::perms(0755));
  const fs::path own = scratch.path() / "own";
  const fs::path report = scratch.write("own/report.md", "an older and longer report\n", 0666);
  ASSERT_EQ(::chown(own.c_str(), writer.uid, writer.gid), 0);

  EXPECT_EQ(write_as(writer, own, "report.md", "# new\n"), "ok");

  EXPECT_EQ(read_file(report), "# new\n");
  struct stat written {};
  ASSERT_EQ(::stat(report.c_str(), &written), 0);
  EXPECT_EQ(written.st_uid, ::geteuid());
  EXPECT_EQ(written.st_mode & 07777, 0666u);
  EXPECT_EQ(names_in(own), (std::vector<std::string>{"report.md"}));
}

}  // namespace
}  // namespace qo::platform
