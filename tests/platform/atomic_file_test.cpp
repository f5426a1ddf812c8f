#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/app_error.h"
#include "support/scratch_folder.h"
#include "support/system_call_stops.h"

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

// What may stand where a file is written, besides a regular file. A device node needs the
// administrator to make; without that right its row is left out.
struct SpecialEntry {
  const char* name;
  bool (*make)(const fs::path&);
};

bool make_fifo(const fs::path& at) {
  return ::mkfifo(at.c_str(), 0600) == 0;
}
bool make_device(const fs::path& at) {
  return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
}
bool make_folder(const fs::path& at) {
  return fs::create_directory(at);
}
bool make_socket(const fs::path& at) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
  const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(sock);
  return bound;
}

constexpr SpecialEntry kSpecialEntries[] = {
    {"fifo", make_fifo}, {"device", make_device}, {"folder", make_folder}, {"socket", make_socket}};

// A write replaces a regular file only: a FIFO, a device, a socket or a folder, in the file's
// place or at the end of a link, is refused and left as it is (a rename would have put a regular
// file in place of a device node). The program's own files replace a link instead of following
// it, and leave what it named alone.
TEST(AtomicFileTest, OnlyARegularFileIsEverReplaced) {
  for (const auto& entry : kSpecialEntries) {
    SCOPED_TRACE(entry.name);
    ScratchFolder scratch;
    const fs::path special = scratch.path() / entry.name;
    if (!entry.make(special)) continue;
    const auto kind = fs::symlink_status(special).type();
    const fs::path link = scratch.path() / "link";
    fs::create_symlink(special, link);

    for (const fs::path& target : {special, link}) {
      const Status written = write_file_atomically(target, "new");
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error().kind(), AppError::Kind::Io);
      EXPECT_FALSE(open_atomic_writer(target).ok());
      EXPECT_FALSE(check_replaceable(target).ok());
    }
    EXPECT_EQ(fs::symlink_status(special).type(), kind);
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<std::string> left{entry.name, "link"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(scratch.path()), left);

    ASSERT_TRUE(
        write_file_atomically(link, "own", FileMode::KeepExisting, LinkMode::ReplaceLink).ok());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), "own");
    EXPECT_EQ(fs::symlink_status(special).type(), kind);
  }
}

// What takes the file's place while a streamed write is under way is not replaced either.
TEST(AtomicFileTest, AFifoThatTakesThePlaceDuringAWriteIsKept) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "entry";
  auto writer = open_atomic_writer(file);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->append("new").ok());
  ASSERT_TRUE(make_fifo(file));
  ASSERT_FALSE((*writer)->commit().ok());
  EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::fifo);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"entry"});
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

// A download's partial file: beside the target under a random name of its own while it is
// written, ours alone until then, and in the end a new file of ours, with the mode of any new file,
// in the target's place whatever stood there: a read-only file, or a link, which is not followed.
TEST(AtomicFileTest, APartialFileBecomesANewFileInPlaceOfWhateverWasThere) {
  ScratchFolder scratch;
  const mode_t umask = ::umask(022);
  ::umask(umask);
  const auto made_mode = static_cast<fs::perms>(0644 & ~umask);
  const fs::path precious = scratch.write("precious.txt", "keep me", 0600);
  const fs::path link = scratch.path() / "a.msi";
  fs::create_symlink(precious, link);
  const fs::path read_only = scratch.write("b.msi", "old", 0444);

  for (const fs::path& target : {link, read_only}) {
    SCOPED_TRACE(target.filename().string());
    auto writer =
        open_atomic_writer(target, FileMode::NewFile, LinkMode::ReplaceLink, TempNaming::Partial);
    ASSERT_TRUE(writer.ok()) << writer.error().message();
    ASSERT_TRUE((*writer)->append("new").ok());
    std::vector<fs::path> partial;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
      if (entry.path().extension() == ".part") partial.push_back(entry.path());
    }
    ASSERT_EQ(partial.size(), 1u);
    const std::string name = partial[0].filename().string();
    const std::string prefix = target.filename().string() + ".";
    ASSERT_EQ(name.size(), prefix.size() + 16 + std::string(kPartialFileEnding).size());
    EXPECT_TRUE(name.starts_with(prefix));
    EXPECT_EQ(name.substr(prefix.size(), 16).find_first_not_of("0123456789abcdef"),
              std::string::npos);
    EXPECT_EQ(mode_of(partial[0]), static_cast<fs::perms>(0600));

    ASSERT_TRUE((*writer)->commit().ok());
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), made_mode);
  }
  EXPECT_EQ(read_file(precious), "keep me");
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"a.msi", "b.msi", "precious.txt"}));
}

// A stream of many MiB (the writer flushes what it has beside the writing every few) arrives
// whole and in order.
TEST(AtomicFileTest, ALongStreamArrivesWholeAndInOrder) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "big.bin";
  auto writer = open_atomic_writer(file);
  ASSERT_TRUE(writer.ok());
  std::string expected;
  for (int piece = 0; piece < 40; ++piece) {
    const std::string bytes(512 * 1024 + piece, static_cast<char>('a' + piece % 26));
    ASSERT_TRUE((*writer)->append(bytes).ok());
    expected += bytes;
  }
  ASSERT_TRUE((*writer)->commit().ok());
  EXPECT_EQ(read_file(file), expected);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"big.bin"});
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

// A move gives the file the first free name in one rename: content, mode and the file itself kept,
// nothing overwritten; with every name taken it stays where it was. Only a regular file moves.
TEST(AtomicFileTest, AMoveTakesTheFirstFreeNameAndNeverOverwrites) {
  ScratchFolder scratch;
  const fs::path from = scratch.write("copy", "content", 0640);
  scratch.write("b.1", "taken");
  struct stat before {};
  ASSERT_EQ(::stat(from.c_str(), &before), 0);
  const std::vector<fs::path> names = {scratch.path() / "b.1", scratch.path() / "b.2"};
  auto moved = move_to_free_name(from, names);
  ASSERT_TRUE(moved.ok()) << moved.error().message();
  EXPECT_EQ(*moved, names[1]);
  EXPECT_EQ(read_file(names[0]), "taken");
  EXPECT_EQ(read_file(names[1]), "content");
  EXPECT_EQ(mode_of(names[1]),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat st {};
  ::stat(names[1].c_str(), &st);
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_FALSE(fs::exists(from));

  auto none = move_to_free_name(names[1], {names[0]});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(read_file(names[1]), "content");
  fs::create_symlink(names[1], scratch.path() / "link");
  EXPECT_FALSE(move_to_free_name(scratch.path() / "link", {scratch.path() / "b.3"}).ok());
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"b.1", "b.2", "link"}));
}

// What a write left in its folder at each point where a kill could have cut it off.
struct WriteWalk {
  bool finished = false;  // the write ran to its end and succeeded
  int points = 0;
  // The points at which a file other than the write's own targets stood in the folder.
  int points_with_copy = 0;
  // Each such file, with its mode.
  std::set<std::string> copies;
  // What the last of the targets was at each point: its content and mode, or "absent".
  std::set<std::string> target_states;
};

// The content and mode of a file, or "absent".
std::string file_state(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "absent";
  return fmt::format("{} {:o}", read_file(file), st.st_mode & 07777);
}

// Runs `write` in a child process that stops at the entry and at the exit of each of its system
// calls: the points where a kill takes effect. At each point every file in `folder` but those named
// in `targets` is what a kill there would leave behind.
WriteWalk walk_write(const fs::path& folder, const std::set<std::string>& targets,
                     const std::function<bool()>& write) {
  WriteWalk walk;
  walk.finished = testing::at_each_system_call(write, [&] {
    ++walk.points;
    walk.target_states.insert(file_state(folder / *targets.rbegin()));
    bool copy = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (targets.contains(name)) continue;
      copy = true;
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) == 0) {
        walk.copies.insert(fmt::format("{:o}", st.st_mode & 07777));
      }
    }
    if (copy) ++walk.points_with_copy;
  });
  return walk;
}

// A write killed at any point leaves the file it writes with its old content and mode or its new
// content and mode, never the new content at another mode (owner-only where everyone could read,
// or open where the file is to be owner-only); and every copy it makes on its way is never more
// open than the file it becomes, so no kill leaves a copy of what may be a secret that anyone
// else can read when the file itself is not to be.
TEST(AtomicFileTest, AWriteKilledAtAnyPointLeavesTheFileWholeWithItsModeAndNoOpenerCopy) {
  struct Case {
    const char* name;
    std::set<std::string> targets;
    // Sets the folder up before the walk, and makes the write in the child.
    std::function<void(const ScratchFolder&)> prepare;
    std::function<bool(const ScratchFolder&)> write;
  };
  const std::vector<Case> cases = {
      {"a file everyone may read, replaced",
       {"settings.json"},
       [](const ScratchFolder& s) { s.write("settings.json", "old", 0644); },
       [](const ScratchFolder& s) { return write_file_atomically(s / "settings.json", "k").ok(); }},
      {"a set-group-ID file, replaced",
       {"tool.sh"},
       [](const ScratchFolder& s) { ::chmod(s.write("tool.sh", "old", 0755).c_str(), 02755); },
       [](const ScratchFolder& s) { return write_file_atomically(s / "tool.sh", "k").ok(); }},
      {"a download, a new file in the end",
       {"setup.msi"},
       [](const ScratchFolder&) {},
       [](const ScratchFolder& s) {
         auto writer = open_atomic_writer(s / "setup.msi", FileMode::NewFile, LinkMode::ReplaceLink,
                                          TempNaming::Partial);
         return writer.ok() && (*writer)->append("k").ok() && (*writer)->commit().ok();
       }},
      {"a copy under a new name",
       {"profile.ps1", "profile.ps1.bak"},
       [](const ScratchFolder& s) { s.write("profile.ps1", "old", 0644); },
       [](const ScratchFolder& s) {
         auto placed = write_new_file({s / "profile.ps1.bak"}, "k", s / "profile.ps1");
         return placed.ok() && placed->has_value();
       }},
      {"a new file in a folder held open",
       {"report.md"},
       [](const ScratchFolder&) {},
       [](const ScratchFolder& s) {
         const int folder = ::open(s.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         return replace_file_in_folder(folder, "report.md", "k").ok();
       }},
      {"a file everyone may read in a folder held open",
       {"report.md"},
       [](const ScratchFolder& s) { s.write("report.md", "old", 0644); },
       [](const ScratchFolder& s) {
         const int folder = ::open(s.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         return replace_file_in_folder(folder, "report.md", "k").ok();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    c.prepare(scratch);
    const fs::path target = scratch / *c.targets.rbegin();
    const std::string before = file_state(target);
    const WriteWalk walk = walk_write(scratch.path(), c.targets, [&] { return c.write(scratch); });
    EXPECT_TRUE(walk.finished);
    EXPECT_GT(walk.points_with_copy, 0) << "of " << walk.points << " points";
    EXPECT_EQ(read_file(target), "k");
    const std::string after = file_state(target);
    std::set<std::string> whole{before, after};
    EXPECT_TRUE(std::includes(whole.begin(), whole.end(), walk.target_states.begin(),
                              walk.target_states.end()))
        << fmt::format("{} seen; {} before, {} after", fmt::join(walk.target_states, " | "), before,
                       after);
    const mode_t final_mode = fs::status(target).permissions() == fs::perms::unknown
                                  ? 0
                                  : static_cast<mode_t>(fs::status(target).permissions());
    for (const std::string& copy : walk.copies) {
      const mode_t mode = static_cast<mode_t>(std::stoul(copy, nullptr, 8));
      EXPECT_EQ(mode & ~final_mode & 0777, 0u) << "a copy at " << copy;
    }
  }
}

}  // namespace
}  // namespace qo::platform
