/*
 * Checks two implementations of one file interface: HostFiles against real files, modes, links and
 * sockets, and MemoryFiles against a tree held in memory. Host tests build their files in a
 * ScratchFolder, act through HostFiles, then look at the disk by other means (read_file from the
 * test support, std::filesystem), so a wrong answer from the class can't confirm itself. Calls
 * report failure as a value holding an error, which tests compare by io_code or by message.
 * Counting the entries of the folder afterwards shows that a write left nothing beside its target.
 * The last test repeats much of the same contract in memory and adds the controls that only serve
 * tests, such as stopping changes or making a path fail.
 */
#include "platform/files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"
#include "support/times_kept.h"

namespace qo::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::SameSizeSwap;
using testing::ScratchFolder;
using testing::swap_keeping_times;

// Counts direct entries only, hidden ones included and subfolders not entered, so a temporary file
// left beside a target shows up as one more. The iterator throws when the folder doesn't exist.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Follows one writer through its whole life: append, commit, then refusal of further use. Two more
// writers on the same target then end without a commit, one by abandon() and one by its
// destructor.
TEST(HostFilesTest, AStreamedFileAppearsOnlyOnCommitWithTheTargetsMode) {
  ScratchFolder scratch;
  HostFiles files;
  // The old file has mode 0640 so that the check after the commit can tell a mode taken over from
  // the target from a default one.
  const fs::path file = scratch.write("download.bin", "old", 0640);
  {
    auto writer = files.atomic_writer(file);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->append("part one, ").ok());
    ASSERT_TRUE((*writer)->append("part two").ok());
    // Both appends have succeeded by now, 18 bytes in all, yet a reader of the target still gets
    // the old content.
    EXPECT_EQ(read_file(file), "old");
    ASSERT_TRUE((*writer)->commit().ok());
    // A commit ends the writer: later calls fail, so "late" can't reach the file that is already
    // in place.
    EXPECT_FALSE((*writer)->append("late").ok());
    EXPECT_FALSE((*writer)->commit().ok());
  }
  EXPECT_EQ(read_file(file), "part one, part two");
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries_in(scratch.path()), 1u);

  // Abandoned, or dropped without a commit: the target stays and nothing is left beside it.
  auto abandoned = files.atomic_writer(file);
  ASSERT_TRUE(abandoned.ok());
  ASSERT_TRUE((*abandoned)->append("half").ok());
  (*abandoned)->abandon();
  {
    // The inner block matters: the writer is destroyed at its end, before the checks below look at
    // the folder.
    auto dropped = files.atomic_writer(file);
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE((*dropped)->append("half").ok());
  }
  EXPECT_EQ(read_file(file), "part one, part two");
  EXPECT_EQ(entries_in(scratch.path()), 1u);
}

// On POSIX, a rename over a file needs write permission on the folder, not on the file. The folder
// here is writable, so the refusal has to come from looking at the file's own mode (0444), and it
// comes when the writer is asked for, not at the commit.
TEST(HostFilesTest, AFileWeMayNotReplaceIsRefusedBeforeAnyByteIsWritten) {
  ScratchFolder scratch;
  const fs::path file = scratch.write("locked.txt", "keep", 0444);
  auto writer = HostFiles().atomic_writer(file);
  ASSERT_FALSE(writer.ok());
  EXPECT_EQ(writer.error().io_code(), std::errc::permission_denied);
  EXPECT_EQ(read_file(file), "keep");
  EXPECT_EQ(entries_in(scratch.path()), 1u);
}

TEST(HostFilesTest, ReadsStatsAndListsWithOneErrorShape) {
  ScratchFolder scratch;
  HostFiles files;
  scratch.write("b.txt", "12345");
  // Written for its parent: this gives the folder "a" used below, and the file inside must not
  // show in the listing of the scratch folder.
  scratch.write("a/inner.txt", "");
  // The limit is inclusive: 5 bytes are read with a limit of 5.
  EXPECT_EQ(*files.read_file(scratch.path() / "b.txt", 5), "12345");

  auto missing = files.read_file(scratch.path() / "none.txt", 5);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(is_missing_file(missing.error()));
  auto folder = files.read_file(scratch.path() / "a", 5);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().io_code(), std::errc::is_a_directory);

  auto info = files.stat(scratch.path() / "b.txt");
  // There are two layers to check: the outer result says whether the question could be answered,
  // the inner optional whether anything is there. A missing path is therefore a success with an
  // empty optional, as "none.txt" shows below, while read_file reports it as an error.
  ASSERT_TRUE(info.ok() && info->has_value());
  EXPECT_EQ((*info)->kind, FileKind::File);
  EXPECT_EQ((*info)->size, 5u);
  EXPECT_EQ((*files.stat(scratch.path() / "a"))->kind, FileKind::Folder);
  EXPECT_FALSE(files.stat(scratch.path() / "none.txt")->has_value());

  // The vectors are compared in order, while the system lists a folder in no set order, so
  // list_folder has to give its entries in a fixed one, here by name.
  EXPECT_EQ(*files.list_folder(scratch.path()),
            (std::vector<FolderEntry>{{"a", FileKind::Folder}, {"b.txt", FileKind::File}}));
  EXPECT_FALSE(files.list_folder(scratch.path() / "none").ok());
}

// What program lookup asks: a regular file (links followed) that this user may execute.
TEST(HostFilesTest, TellsExecutableRegularFiles) {
  ScratchFolder scratch;
  const HostFiles files;
  const fs::path program = scratch.write("bin/tool", "#!/bin/sh\n", 0755);
  const fs::path text = scratch.write("bin/notes", "text", 0644);
  // Folders normally carry execute bits too, where they mean permission to enter. The mode alone
  // would thus let a folder pass as a program, so the kind of file has to be checked as well, also
  // behind a link.
  fs::create_directories(scratch.path() / "bin/folder");
  fs::create_symlink(program, scratch.path() / "bin/link");
  fs::create_symlink(scratch.path() / "bin/folder", scratch.path() / "bin/folder-link");
  EXPECT_TRUE(files.is_executable_file(program));
  EXPECT_TRUE(files.is_executable_file(scratch.path() / "bin/link"));
  EXPECT_FALSE(files.is_executable_file(text));
  EXPECT_FALSE(files.is_executable_file(scratch.path() / "bin/folder"));
  EXPECT_FALSE(files.is_executable_file(scratch.path() / "bin/folder-link"));
  EXPECT_FALSE(files.is_executable_file(scratch.path() / "bin/none"));
}

// Only regular files are read, and nothing waits in the opening: a FIFO without a writer would
// hold the reader for good, a device would give bytes without end.
TEST(HostFilesTest, ReadsOnlyRegularFilesWithoutWaiting) {
  ScratchFolder scratch;
  HostFiles files;
  const fs::path fifo = scratch.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, scratch.path() / "to-fifo");
  fs::create_symlink("/dev/zero", scratch.path() / "to-zero");
  const fs::path socket_file = scratch.path() / "socket";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_file.c_str());
  // Binding is what creates the socket's entry in the folder; no listener is needed. sun_path is a
  // short fixed array, so the scratch path must fit in it for the entry to get the name the loop
  // looks for.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // The two links check that the kind is judged on what a link leads to, not on the link itself.
  for (const char* name : {"fifo", "to-fifo", "to-zero", "socket"}) {
    auto read = files.read_file(scratch.path() / name, 1024);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error().message(), "io error: not a regular file") << name;
    // The callback accepts whatever it gets, so a failure here can only come from the file and not
    // from the consumer.
    const Status pieces =
        files.read_in_pieces(scratch.path() / name, [](std::string_view) { return Status{}; });
    ASSERT_FALSE(pieces.ok()) << name;
    EXPECT_EQ(pieces.error().message(), "io error: not a regular file") << name;
    EXPECT_FALSE(read_utf8_file(files, scratch.path() / name, 1024).has_value()) << name;
  }
  ::close(sock);
}

// Each reader sets its limit: a file past it is refused, however large it is (a sparse file of
// 1 GiB is neither read nor held), and a file of exactly the limit is read.
TEST(HostFilesTest, AFilePastTheReadersLimitIsRefused) {
  ScratchFolder scratch;
  HostFiles files;
  const fs::path huge = scratch.write("huge", "");
  fs::resize_file(huge, std::uint64_t{1} << 30);
  // The message names the limit, not the size of the file: 16 * 1024 * 1024 = 16777216 bytes is
  // written as "16 MiB".
  auto refused = files.read_file(huge, 16 * 1024 * 1024);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().io_code(), std::errc::file_too_large);
  EXPECT_EQ(refused.error().message(), "io error: the file is larger than 16 MiB");

  const fs::path file = scratch.write("exact", std::string(100'000, 'x'));
  EXPECT_EQ(files.read_file(file, 100'000)->size(), 100'000u);
  // One byte below the size is enough for a refusal. 99999 is no whole number of KiB, so the
  // message gives it in bytes, whereas 512 * 1024 = 524288 below becomes "512 KiB".
  EXPECT_EQ(files.read_file(file, 99'999).error().message(),
            "io error: the file is larger than 99999 bytes");
  EXPECT_EQ(size_text(512 * 1024), "512 KiB");
}

TEST(HostFilesTest, NewFilesTakeTheFirstFreeNameAndLinksAreMarked) {
  ScratchFolder scratch;
  HostFiles files;
  const fs::path original = scratch.write("a.txt", "copy me", 0640);
  const fs::path taken = scratch.write("taken", "kept");
  // Candidates are tried in order: "taken" exists and is passed over untouched, so "free" is used.
  // The file named third has mode 0640, yet the new one gets 0600, because OwnerOnly decides.
  auto placed = files.write_new_file({taken, scratch.path() / "free"}, "copy me", original,
                                     FileMode::OwnerOnly);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_EQ(*placed, scratch.path() / "free");
  EXPECT_EQ(read_file(taken), "kept");
  EXPECT_EQ(fs::status(**placed).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A link is listed with the kind of its target, File here, and the extra true marks it as a
  // link.
  fs::create_symlink(original, scratch.path() / "link");
  EXPECT_EQ(*files.list_folder(scratch.path()),
            (std::vector<FolderEntry>{{"a.txt", FileKind::File},
                                      {"free", FileKind::File},
                                      {"link", FileKind::File, true},
                                      {"taken", FileKind::File}}));

  ASSERT_TRUE(files.remove_file(scratch.path() / "free").ok());
  EXPECT_TRUE(files.remove_file(scratch.path() / "free").ok());  // already gone
  // Left are a.txt, link and taken.
  EXPECT_EQ(entries_in(scratch.path()), 3u);

  std::string joined;
  ASSERT_TRUE(files
                  .read_in_pieces(original,
                                  [&](std::string_view piece) {
                                    joined.append(piece);
                                    return Status{};
                                  })
                  .ok());
  EXPECT_EQ(joined, "copy me");
  // An error from the callback ends the reading and comes back as it is, without the "io error: "
  // that file errors carry.
  const Status refused = files.read_in_pieces(
      original, [](std::string_view) -> Status { return AppError::other("enough"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "enough");
}

// A new empty file is made only where nothing is, a link included (never followed); a path is
// found without its links, "." and "..".
TEST(HostFilesTest, NewEmptyFilesAndCanonicalPaths) {
  ScratchFolder scratch;
  HostFiles files;
  const fs::path taken = scratch.write("taken", "kept");
  // The link points at nothing. A creation that followed it would succeed and make "nowhere",
  // which is why that path is checked for absence after the loop.
  fs::create_symlink(scratch.path() / "nowhere", scratch.path() / "link");
  ASSERT_TRUE(files.create_new_file(scratch.path() / "new").ok());
  EXPECT_EQ(read_file(scratch.path() / "new"), "");
  // "new" is in the list because the call above has just made it: a second creation is refused
  // even when the file is empty.
  for (const char* name : {"taken", "link", "new"}) {
    const Status refused = files.create_new_file(scratch.path() / name);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().io_code(), std::errc::file_exists) << name;
  }
  EXPECT_EQ(read_file(taken), "kept");
  EXPECT_FALSE(fs::exists(scratch.path() / "nowhere"));

  fs::create_directory(scratch.path() / "a");
  fs::create_symlink(taken, scratch.path() / "to-taken");
  // The expected value also goes through fs::canonical, since the scratch folder's own path may
  // contain links. The folder "a" was created above because resolving "a/.." on the host needs "a"
  // to exist.
  EXPECT_EQ(*files.canonical(scratch.path() / "a" / ".." / "." / "to-taken"), fs::canonical(taken));
  EXPECT_TRUE(is_missing_file(files.canonical(scratch.path() / "none").error()));
}

// A path with a NUL never reaches the system, which would read it only up to the NUL: "a.txt"
// stays untouched by every operation on "a.txt<NUL>.md".
TEST(HostFilesTest, APathWithANulIsRefusedBeforeTheSystemSeesIt) {
  ScratchFolder scratch;
  HostFiles files;
  const fs::path victim = scratch.write("a.txt", "old");
  // The length is given because a plain C string would end at the NUL: 5 bytes for "a.txt", 1 for
  // the NUL and 3 for ".md" make 9.
  const fs::path cut = scratch.path() / std::string("a.txt\0.md", 9);
  // Generic because the calls below return different result types; they share ok() and error().
  const auto refused = [](const auto& outcome) {
    return !outcome.ok() && outcome.error().io_code() == std::errc::invalid_argument;
  };
  EXPECT_TRUE(refused(files.write_file_atomically(cut, "new")));
  EXPECT_TRUE(refused(files.atomic_writer(cut)));
  // The folder is valid and the callback accepts, so only the NUL in the name can cause the
  // refusal.
  EXPECT_TRUE(refused(files.write_in_folder(scratch.path(), cut.filename().string(), "new",
                                            [](const fs::path&) { return Status{}; })));
  EXPECT_TRUE(refused(files.create_new_file(cut)));
  EXPECT_TRUE(refused(files.remove_file(cut)));
  EXPECT_TRUE(refused(check_replaceable(cut)));
  EXPECT_TRUE(refused(files.read_file(cut, 100)));
  EXPECT_TRUE(refused(files.stat(cut)));
  EXPECT_TRUE(refused(files.canonical(cut)));
  EXPECT_EQ(read_file(victim), "old");
  EXPECT_EQ(entries_in(scratch.path()), 1u);
}

// A file's status tells it from one of the same size put in its place with its modification time
// put back: renamed over it, it is another file; written in place, its change time moved. Looked
// at again with nothing done, it is the same.
TEST(HostFilesTest, AFileSwappedAtTheSameSizeAndTimesHasAnotherStatus) {
  ScratchFolder scratch;
  HostFiles files;
  const fs::path file = scratch.write("config.toml", "k = \"one\"\n");
  FileInfo seen = **files.stat(file);
  EXPECT_EQ(**files.stat(file), seen);
  for (const auto swap : {SameSizeSwap::RenamedOver, SameSizeSwap::WrittenInPlace}) {
    // The three contents have equal length and differ from one round to the next, so the size
    // can't give the swap away.
    swap_keeping_times(file, swap == SameSizeSwap::RenamedOver ? "k = \"two\"\n" : "k = \"six\"\n",
                       swap);
    const FileInfo now = **files.stat(file);
    EXPECT_EQ(now.size, seen.size);
    EXPECT_EQ(now.modified, seen.modified);
    // A rename brings in another file, so the identity changes; writing in place keeps it, and
    // there the inequality below has to come from the change time.
    EXPECT_EQ(now.identity != seen.identity, swap == SameSizeSwap::RenamedOver);
    EXPECT_NE(now, seen);
    // The next round must compare with the file just renamed in. Against the first status, the
    // identity would still differ after the write in place and the check above would fail.
    seen = now;
  }
  // In memory the times stand still (as within the host clock's resolution): the file's number
  // alone tells a file put again, of the same content, from the one before; a move keeps it.
  MemoryFiles memory;
  memory.put("/home/u/config.toml", "k = 1\n");
  const FileInfo put = **memory.stat("/home/u/config.toml");
  EXPECT_EQ(**memory.stat("/home/u/config.toml"), put);
  memory.put("/home/u/config.toml", "k = 1\n");
  const FileInfo again = **memory.stat("/home/u/config.toml");
  EXPECT_EQ(again.modified, put.modified);
  EXPECT_EQ(again.changed, put.changed);
  // Size and both times are equal here, so the identity is what makes the two differ.
  EXPECT_NE(again, put);
  ASSERT_TRUE(memory.move_to_free_name("/home/u/config.toml", {"/home/u/moved"}).ok());
  EXPECT_EQ(**memory.stat("/home/u/moved"), again);
}

// One tree is carried through the whole test, so later steps rely on files and folders made by
// earlier ones. Putting a file also brings its parent folders into being, which is why "/home/u"
// can be asked about without having been created.
TEST(MemoryFilesTest, BehavesLikeTheHostForTheLogicAbove) {
  MemoryFiles files;
  files.put("/home/u/.npmrc", "prefix=/x\n");
  EXPECT_EQ(*files.read_file("/home/u/.npmrc", 10), "prefix=/x\n");
  // The content is 10 bytes long, so a limit of 10 reads it and 9 refuses it, as on the host.
  EXPECT_EQ(files.read_file("/home/u/.npmrc", 9).error().io_code(), std::errc::file_too_large);
  EXPECT_TRUE(is_missing_file(files.read_file("/home/u/none", 10).error()));
  EXPECT_EQ(files.read_file("/home/u", 10).error().io_code(), std::errc::is_a_directory);
  EXPECT_EQ((*files.stat("/home/u"))->kind, FileKind::Folder);
  EXPECT_EQ(*files.list_folder("/home/u"), (std::vector<FolderEntry>{{".npmrc", FileKind::File}}));

  auto writer = files.atomic_writer("/home/u/new.txt");
  ASSERT_TRUE((*writer)->append("abc").ok());
  EXPECT_FALSE(files.content("/home/u/new.txt").has_value());
  ASSERT_TRUE((*writer)->commit().ok());
  EXPECT_EQ(files.content("/home/u/new.txt"), "abc");

  std::string joined;
  ASSERT_TRUE(files
                  .read_in_pieces("/home/u/new.txt",
                                  [&](std::string_view piece) {
                                    // The bar marks where a piece ends: "abc|" means one call with
                                    // the whole content, while two pieces would give something
                                    // like "a|bc|".
                                    joined.append(piece).append("|");
                                    return Status{};
                                  })
                  .ok());
  EXPECT_EQ(joined, "abc|");
  EXPECT_EQ(*files.write_new_file({"/home/u/new.txt", "/home/u/new-2.txt"}, "b", "/home/u/new.txt"),
            fs::path("/home/u/new-2.txt"));
  ASSERT_TRUE(files.remove_file("/home/u/new.txt").ok());
  EXPECT_FALSE(files.content("/home/u/new.txt").has_value());
  ASSERT_TRUE(files.create_folders("/home/u/a/b").ok());
  EXPECT_EQ((*files.stat("/home/u/a"))->kind, FileKind::Folder);
  // .npmrc is a file and can't serve as a folder on the way to "x".
  EXPECT_FALSE(files.create_folders("/home/u/.npmrc/x").ok());

  ASSERT_TRUE(files.create_new_file("/home/u/empty").ok());
  EXPECT_EQ(files.content("/home/u/empty"), "");
  EXPECT_EQ(files.create_new_file("/home/u/empty").error().io_code(), std::errc::file_exists);
  // Unlike put, create_new_file doesn't make the parent folder: "/home/none" is missing, and so
  // the call fails.
  EXPECT_TRUE(is_missing_file(files.create_new_file("/home/none/x").error()));
  EXPECT_EQ(*files.canonical("/home/u/a/../empty"), fs::path("/home/u/empty"));
  EXPECT_TRUE(is_missing_file(files.canonical("/home/u/none").error()));
  EXPECT_EQ(file_kind(files, "/home/u/empty"), FileKind::File);
  EXPECT_EQ(file_kind(files, "/home/u"), FileKind::Folder);
  EXPECT_EQ(file_kind(files, "/home/u/none"), std::nullopt);

  files.put("/home/u/d/a.msi", "kept");
  files.put("/home/u/d/a.msi.0123456789abcdef.part", "left by a killed download");
  files.put("/home/u/d/sub/b.msi.part", "another folder's");
  // Takes a folder: the name with sixteen hex digits before ".part" goes, the finished a.msi
  // stays.
  files.remove_abandoned_partial_files("/home/u/d");
  EXPECT_EQ(*files.list_folder("/home/u/d"),
            (std::vector<FolderEntry>{{"a.msi", FileKind::File}, {"sub", FileKind::Folder}}));

  files.put("/home/u/.c/.config.toml.tmp-abc123", "left by a killed write");
  files.put("/home/u/.c/.config.toml.tmp-abc", "not a name a write takes");
  files.put("/home/u/.c/.other.toml.tmp-abc123", "another file's");
  // Takes the target file, not its folder, and removes only leftovers of that file's own writes:
  // ".config.toml.tmp-" with six characters after it goes, with three it stays.
  files.remove_abandoned_temp_files("/home/u/.c/config.toml");
  EXPECT_EQ(*files.list_folder("/home/u/.c"),
            (std::vector<FolderEntry>{{".config.toml.tmp-abc", FileKind::File},
                                      {".other.toml.tmp-abc123", FileKind::File}}));

  files.put_executable("/home/u/bin/tool");
  EXPECT_TRUE(files.is_executable_file("/home/u/bin/tool"));
  EXPECT_FALSE(files.is_executable_file("/home/u/.npmrc"));
  EXPECT_FALSE(files.is_executable_file("/home/u/bin"));

  // A move takes the first free name and overwrites nothing.
  files.put("/home/u/m/from", "moved");
  files.put("/home/u/m/taken", "kept");
  EXPECT_EQ(*files.move_to_free_name("/home/u/m/from", {"/home/u/m/taken", "/home/u/m/to"}),
            fs::path("/home/u/m/to"));
  EXPECT_EQ(files.content("/home/u/m/to"), "moved");
  EXPECT_EQ(files.content("/home/u/m/taken"), "kept");
  EXPECT_FALSE(files.content("/home/u/m/from").has_value());
  // With no candidate free, the move is still a success but holds an empty optional, and the
  // source stays where it was. Callers have to check both layers.
  EXPECT_EQ(*files.move_to_free_name("/home/u/m/to", {"/home/u/m/taken"}), std::nullopt);
  EXPECT_EQ(files.content("/home/u/m/to"), "moved");

  // Stopped as a kill stops a process: the changes let through are made, the rest refused and
  // leave the tree as it is, reads go on.
  files.stop_changes_after(1);
  // This write uses up the one change allowed, so the write, removal and move that follow are
  // refused and the content stays "one".
  ASSERT_TRUE(files.write_file_atomically("/home/u/m/to", "one").ok());
  EXPECT_FALSE(files.write_file_atomically("/home/u/m/to", "two").ok());
  EXPECT_FALSE(files.remove_file("/home/u/m/to").ok());
  EXPECT_FALSE(files.move_to_free_name("/home/u/m/to", {"/home/u/m/3"}).ok());
  EXPECT_EQ(files.content("/home/u/m/to"), "one");
  // An empty limit lets changes through again; the removal below would otherwise be refused like
  // the one above.
  files.stop_changes_after(std::nullopt);
  EXPECT_TRUE(files.remove_file("/home/u/m/to").ok());

  // The same read with the same limit succeeded at the start of the test, so the error can only
  // come from the failure set here.
  files.fail("/home/u/.npmrc", std::errc::permission_denied);
  EXPECT_EQ(files.read_file("/home/u/.npmrc", 10).error().io_code(), std::errc::permission_denied);
}

}  // namespace
}  // namespace qo::platform
