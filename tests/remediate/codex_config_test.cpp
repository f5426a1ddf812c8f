// Codex CLI's config.toml: its place, backups, status, apply and restore, on a temporary home.
#include "remediate/codex_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app_error.h"
#include "machine/existing_paths.h"
#include "secrets/config_credentials.h"
#include "support/counting_files.h"
#include "support/growth_timing.h"
#include "support/issuer_token_samples.h"
#include "support/scratch_folder.h"
#include "support/system_call_stops.h"

namespace qo::remediate {
namespace {
namespace fs = std::filesystem;
using qo::testing::read_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 2024-03-05 06:07:08 UTC
constexpr std::chrono::system_clock::time_point kInstant{std::chrono::seconds(1709618828)};

unsigned mode_of(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 0777;
}

class CodexConfigFile : public ::testing::Test {
 protected:
  CodexConfigContext ctx(std::chrono::system_clock::time_point now = kInstant) const {
    return {.home = home.path(),
            .clock = std::make_shared<platform::ManualClock>(now),
            .files = platform::host_files(),
            .learned = std::make_shared<LearnedSecrets>()};
  }
  fs::path file() const { return home.path() / ".codex" / "config.toml"; }
  Result<ConfigWriteResult> apply(const std::string& content,
                                  std::chrono::system_clock::time_point now = kInstant) const {
    return apply_codex_config(ctx(now), {.content = content});
  }

  platform::HostFiles files_;
  qo::testing::ScratchFolder home;
};

TEST_F(CodexConfigFile, PathComesFromTheFirstCodexEntryOrTheDefault) {
  config::AppConfig settings;
  EXPECT_EQ(*codex_config_path(settings, home.path()), home.path() / ".codex/config.toml");
  settings.tools.push_back({.id = config::ToolKind::ClaudeCode, .configDir = "/elsewhere"});
  settings.tools.push_back({.id = config::ToolKind::Codex, .configDir = " "});
  EXPECT_EQ(*codex_config_path(settings, home.path()), home.path() / ".codex/config.toml");
  settings.tools[1].configDir = "~/cx";
  settings.tools.push_back({.id = config::ToolKind::Codex, .configDir = "/ignored"});
  EXPECT_EQ(*codex_config_path(settings, home.path()), home.path() / "cx/config.toml");

  // Without a home a "~" folder stays unresolved, and a relative folder is no place either.
  for (const std::string dir : {"~/cx", "relative/cx"}) {
    settings.tools[1].configDir = dir;
    const auto path = codex_config_path(
        settings, dir.starts_with('~') ? std::nullopt : std::optional<fs::path>(home.path()));
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().kind(), AppError::Kind::Other);
    EXPECT_EQ(path.error().message(), "codex config dir unavailable");
  }
}

TEST_F(CodexConfigFile, WithoutAHomeNothingIsCreated) {
  const fs::path work = fs::current_path();
  fs::current_path(home.path());
  CodexConfigContext c = ctx();
  c.home.reset();
  for (const auto& answer : {apply_codex_config(c, {.content = "a = 1"}).error(),
                             restore_codex_config(c).error(), codex_config_status(c, {}).error()}) {
    EXPECT_EQ(answer.message(), "codex config dir unavailable");
  }
  EXPECT_FALSE(fs::exists(home.path() / "~"));
  fs::current_path(work);
}

TEST_F(CodexConfigFile, ApplyAddsALineEndAndMakesNoBackupOfNothing) {
  const auto written = apply("a = 1");
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(
      json::dump(json::write(*written)),
      json::dump(json::Value{{"path", file().string()}, {"backupPath", nullptr}, {"bytes", 6}}));
  EXPECT_EQ(read_file(file()), "a = 1\n");
  EXPECT_EQ(mode_of(file()), 0600u);

  // CRLF becomes LF.
  ASSERT_TRUE(apply("a = 1\r\nb = 2\r\n").ok());
  EXPECT_EQ(read_file(file()), "a = 1\nb = 2\n");
}

TEST_F(CodexConfigFile, ApplyBacksUpAndKeepsEveryCopyOwnerOnly) {
  home.write(".codex/config.toml", "old = 1\n", 0644);
  const auto written = apply("new = 2\n");
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(written->backupPath.has_value());
  EXPECT_EQ(*written->backupPath,
            (file().parent_path() / "config.toml.quorvalent-20240305-060708.bak").string());
  EXPECT_EQ(read_file(*written->backupPath), "old = 1\n");
  EXPECT_EQ(mode_of(*written->backupPath), 0600u);
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(read_file(file()), "new = 2\n");
}

TEST_F(CodexConfigFile, BackupsAreListedNewestFirstAndOnlyTrueBackups) {
  const fs::path dir = file().parent_path();
  const std::vector<std::string> names{
      "config.toml.quorvalent-20240305-060708.bak",
      "config.toml.quorvalent-20240305-060708-2.bak",
      "config.toml.quorvalent-20240305-060708-9.bak",
      "config.toml.quorvalent-20240305-060708-10.bak",
      "config.toml.quorvalent-20240304-235959-3.bak",
      "config.toml.quorvalent-20240306-000000.bak",
      "config.toml.quorvalent-notes.bak",
      "config.toml.quorvalent-20240305-060708-1.bak",
      "config.toml.quorvalent-20240305-060708-02.bak",
      "config.toml.quorvalent-20241305-060708.bak",
      "config.toml.quorvalent-20240305-060708.bak.txt",
      "other.toml.quorvalent-20240307-000000.bak",
  };
  for (const auto& name : names) home.write(".codex/" + name, "x = 1\n");
  fs::create_directories(dir / "config.toml.quorvalent-20240309-000000.bak");
  fs::create_symlink(dir / names[0], dir / "config.toml.quorvalent-20240308-000000.bak");

  std::vector<std::string> listed;
  for (const auto& p : list_codex_config_backups(files_, file()))
    listed.push_back(p.filename().string());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "config.toml.quorvalent-20240306-000000.bak",
                        "config.toml.quorvalent-20240305-060708-10.bak",
                        "config.toml.quorvalent-20240305-060708-9.bak",
                        "config.toml.quorvalent-20240305-060708-2.bak",
                        "config.toml.quorvalent-20240305-060708.bak",
                        "config.toml.quorvalent-20240304-235959-3.bak",
                    }));
  EXPECT_TRUE(list_codex_config_backups(files_, home.path() / "missing" / "config.toml").empty());
}

TEST_F(CodexConfigFile, RestoreTakesTheNewestOfOneSecondAndTwoRestoresUndoEachOther) {
  // Twelve applies within one second: the first finds no file, the other eleven leave backups.
  for (int i = 1; i <= 12; ++i) ASSERT_TRUE(apply("v = " + std::to_string(i)).ok());
  home.write(".codex/config.toml.quorvalent-notes.bak", "notes = 1\n");
  fs::create_directories(file().parent_path() / "config.toml.quorvalent-20250101-000000.bak");
  ASSERT_EQ(list_codex_config_backups(files_, file()).size(), 11u);

  const auto later = kInstant + std::chrono::seconds(1);
  const auto first = restore_codex_config(ctx(later));
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(read_file(file()), "v = 11\n");
  EXPECT_EQ(first->bytes, 7u);
  ASSERT_TRUE(first->backupPath.has_value());
  EXPECT_EQ(read_file(*first->backupPath), "v = 12\n");
  EXPECT_EQ(mode_of(*first->backupPath), 0600u);
  EXPECT_FALSE(fs::exists(file().parent_path() / "config.toml.quorvalent-20240305-060708-11.bak"));

  const auto second = restore_codex_config(ctx(later + std::chrono::seconds(1)));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(read_file(file()), "v = 12\n");
  EXPECT_EQ(read_file(file().parent_path() / "config.toml.quorvalent-notes.bak"), "notes = 1\n");
  EXPECT_TRUE(
      fs::is_directory(file().parent_path() / "config.toml.quorvalent-20250101-000000.bak"));
}

TEST_F(CodexConfigFile, RestoreWithoutBackupsOrLiveFile) {
  const auto nothing = restore_codex_config(ctx());
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(
      json::dump(nothing.error().to_json()),
      R"({"code":"invalid_input","message":"invalid input: no backup to restore","params":{}})");

  home.write(".codex/config.toml.quorvalent-20240101-000000.bak", "r = 1\r\n");
  const auto restored = restore_codex_config(ctx());
  ASSERT_TRUE(restored.ok());
  EXPECT_FALSE(restored->backupPath.has_value());
  EXPECT_EQ(read_file(file()), "r = 1\r\n");  // unchanged: no line-end change, no check
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_TRUE(list_codex_config_backups(files_, file()).empty());
}

TEST_F(CodexConfigFile, AFailedWriteLeavesTheLiveFileWhole) {
  // A read-only live file is refused by the writer, for the administrator too.
  home.write(".codex/config.toml", "keep = 1\n", 0444);
  const auto written = apply("new = 1\n");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(read_file(file()), "keep = 1\n");
  // No copy of a file that was not replaced stays: as the newest backup it would make the next
  // restore bring back what the file holds already.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

// A config.toml that is not UTF-8 is still the user's file: apply keeps it in a backup, and
// restore brings those very bytes back.
TEST_F(CodexConfigFile, AFileThatIsNotUtf8IsBackedUpAndRestoredByteForByte) {
  const std::string original = "model = \"o3\"\n# caf\xe9 (Latin-1)\n";
  home.write(".codex/config.toml", original);
  const auto status = codex_config_status(ctx(), "model = \"o3\"\n");
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->exists);
  EXPECT_EQ(status->matchesTemplate, false);

  const auto applied = apply("model = \"o4\"\n");
  ASSERT_TRUE(applied.ok()) << applied.error().message();
  ASSERT_TRUE(applied->backupPath.has_value());
  EXPECT_EQ(read_file(*applied->backupPath), original);

  const auto restored = restore_codex_config(ctx(kInstant + std::chrono::seconds(1)));
  ASSERT_TRUE(restored.ok()) << restored.error().message();
  EXPECT_EQ(read_file(file()), original);
  EXPECT_EQ(restored->bytes, original.size());
}

// config.toml is written only where a regular file is (or none): a FIFO, a device or a folder in
// its place or at the end of a link is refused with an i/o error and stays as it was, and no
// backup is made of it. Status reads none of them as a file.
TEST_F(CodexConfigFile, AnythingButARegularFileIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* name;
    bool linked;
  };
  for (const Case& c : {Case{"fifo", false}, Case{"fifo", true}, Case{"device", true},
                        Case{"folder", false}, Case{"folder", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.linked ? " behind a link" : ""));
    qo::testing::ScratchFolder place;
    const fs::path special = c.linked ? place.path() / c.name : file();
    fs::create_directories(file().parent_path());
    const bool made = std::string_view(c.name) == "fifo" ? ::mkfifo(special.c_str(), 0600) == 0
                      : std::string_view(c.name) == "folder"
                          ? fs::create_directory(special)
                          : ::mknod(special.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    if (!made) continue;  // a device node needs the administrator
    const auto kind = fs::symlink_status(special).type();
    if (c.linked) fs::create_symlink(special, file());

    EXPECT_FALSE(codex_config_status(ctx(), "a = 1\n")->exists);
    const auto applied = apply("a = 1\n");
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().kind(), AppError::Kind::Io);
    home.write(".codex/config.toml.quorvalent-20240101-000000.bak", "r = 1\n");
    const auto restored = restore_codex_config(ctx());
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().kind(), AppError::Kind::Io);

    EXPECT_EQ(fs::symlink_status(special).type(), kind);
    EXPECT_EQ(fs::is_symlink(file()), c.linked);
    EXPECT_EQ(list_codex_config_backups(files_, file()).size(), 1u);
    fs::remove_all(file().parent_path());
  }
}

// A config.toml past what the program reads whole is there, but neither shown nor compared, and
// refused by every command that would copy it, untouched; the size is that of a sparse file,
// which is never held whole nor copied (the status reads it through once, for its credentials).
TEST_F(CodexConfigFile, AFilePastTheLimitIsNeitherReadWholeNorCopied) {
  const fs::path live = home.write(".codex/config.toml", "");
  fs::resize_file(live, std::uint64_t{16} << 20);
  const CodexConfigStatus status = *codex_config_status(ctx(), "a = 1\n");
  EXPECT_TRUE(status.exists);
  EXPECT_EQ(status.currentRedacted, std::nullopt);
  EXPECT_EQ(status.matchesTemplate, std::nullopt);
  const auto applied = apply("a = 1\n");
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().message(), "io error: the file is larger than 4 MiB");
  EXPECT_EQ(fs::file_size(live), std::uint64_t{16} << 20);
  EXPECT_TRUE(list_codex_config_backups(files_, file()).empty());
}

// Two processes applying at once: every content written is afterwards in the file or in a
// backup, whichever process wrote it, whether the file was there at the start or not.
TEST_F(CodexConfigFile, TwoProcessesApplyingLoseNoEdit) {
  constexpr int kProcesses = 2;
  constexpr int kRounds = 40;
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "file there at the start" : "no file at the start");
    if (existing) home.write(".codex/config.toml", "start = 0\n");
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int failures = 0;
        for (int i = 0; i < kRounds; ++i) {
          const auto applied = apply(fmt::format("p{} = {}\n", p, i));
          failures += applied.ok() ? 0 : 1;
        }
        std::_Exit(failures == 0 ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> kept{read_file(file())};
    for (const auto& backup : list_codex_config_backups(files_, file())) {
      kept.insert(read_file(backup));
    }
    for (int p = 0; p < kProcesses; ++p) {
      for (int i = 0; i < kRounds; ++i) {
        EXPECT_TRUE(kept.contains(fmt::format("p{} = {}\n", p, i))) << "p" << p << " = " << i;
      }
    }
    fs::remove_all(file().parent_path());
  }
}

// A copy of config.toml that a write killed before its rename left beside it holds the key in
// clear: it goes at start-up, while a copy that a live write holds stays.
TEST_F(CodexConfigFile, CopiesAKilledWriteLeftGoAtStartUp) {
  const fs::path abandoned =
      home.write(".codex/.config.toml.tmp-abcdef", "experimental_bearer_token = \"k\"\n");
  const fs::path live = home.write(".codex/.config.toml.tmp-ghijkl", "being written\n");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  remove_abandoned_codex_config_copies(files_, {}, home.path());
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(live));
  ::close(held);
}

// A real process killed at any system call of an apply or a restore (the child stopped at each,
// where a kill takes effect, and what it left copied aside), within one second: the next restore,
// through the host's files, brings back what the model of the versions says, from the versions
// before the killed command or after it; config.toml is owner-only whenever it is there, every
// backup too, and nothing else is left beside them.
TEST_F(CodexConfigFile, AProcessKilledAtAnySystemCallLeavesARestoreThatUndoesIt) {
  using Folder = std::map<std::string, std::pair<std::string, unsigned>>;
  const auto snapshot = [](const fs::path& folder) {
    Folder kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
      kept[entry.path().filename().string()] = {read_file(entry.path()), mode_of(entry.path())};
    }
    return kept;
  };
  // The live text and the backups' texts, newest first.
  const auto versions = [this] {
    std::vector<std::string> seen{fs::exists(file()) ? read_file(file()) : "(none)"};
    for (const auto& backup : list_codex_config_backups(files_, file())) {
      seen.push_back(read_file(backup));
    }
    return seen;
  };
  struct Case {
    const char* what;
    std::function<Result<ConfigWriteResult>()> command;
    // The versions a restore gives after the command, and before it.
    std::vector<std::string> restored_after, restored_before;
  };
  const std::vector<Case> cases = {
      {"apply",
       [this] { return apply("k = 3\n"); },
       {"a = 1\n", "k = 3\n", "b = 2\n"},
       {"b = 2\n", "a = 1\n"}},
      {"restore",
       [this] { return restore_codex_config(ctx()); },
       {"a = 1\n", "b = 2\n"},
       {"b = 2\n", "a = 1\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    home.write(".codex/config.toml", "a = 1\n", 0644);
    home.write(".codex/config.toml.quorvalent-20240305-060707.bak", "b = 2\n", 0600);
    std::set<Folder> left;
    EXPECT_TRUE(testing::at_each_system_call([&] { return c.command().ok(); },
                                             [&] { left.insert(snapshot(file().parent_path())); }));
    EXPECT_GT(left.size(), 3u);
    for (const Folder& state : left) {
      fs::remove_all(file().parent_path());
      fs::create_directories(file().parent_path());
      for (const auto& [name, content] : state) {
        testing::write_file(file().parent_path() / name, content.first, content.second);
      }
      const auto restored = restore_codex_config(ctx());
      ASSERT_TRUE(restored.ok()) << restored.error().message();
      const auto now = versions();
      std::string names;
      for (const auto& [name, content] : state) names += name + " ";
      EXPECT_TRUE(now == c.restored_after || now == c.restored_before)
          << fmt::format("{} from {}", fmt::join(now, "|"), names);
      for (const auto& [name, content] : snapshot(file().parent_path())) {
        EXPECT_EQ(content.second, 0600u) << name;
      }
      EXPECT_EQ((fs::exists(file()) ? 1u : 0u) + list_codex_config_backups(files_, file()).size(),
                snapshot(file().parent_path()).size());
    }
    fs::remove_all(file().parent_path());
  }
}

// The logic above the file, on a home held in memory.
class CodexConfigInMemory : public ::testing::Test {
 protected:
  CodexConfigContext ctx() const {
    return {.home = home,
            .clock = std::make_shared<platform::ManualClock>(kInstant),
            .files = files,
            .learned = learned};
  }
  fs::path file() const { return home / ".codex" / "config.toml"; }
  Result<ConfigWriteResult> apply(const std::string& content) const {
    return apply_codex_config(ctx(), {.content = content});
  }

  const fs::path home = "/memory/home";
  const std::shared_ptr<LearnedSecrets> learned = std::make_shared<LearnedSecrets>();
  std::shared_ptr<platform::MemoryFiles> files = std::make_shared<platform::MemoryFiles>();
};

TEST_F(CodexConfigInMemory, ApplyRefusesBlankOrBrokenContentBeforeAnythingIsWritten) {
  const auto blank = apply(" \n\t");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().to_json()["message"], "invalid input: config.toml content is empty");

  const auto broken = apply("model = ");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), AppError::Kind::InvalidInput);
  EXPECT_THAT(broken.error().message(),
              StartsWith("invalid input: config.toml is not valid TOML: "));
  // The parser's text is redacted: a secret it quotes does not come back.
  const auto quoting = apply("token = sk-abcdefghijklmnopqrstuvwxyz0123");
  ASSERT_FALSE(quoting.ok());
  EXPECT_THAT(quoting.error().message(), ::testing::Not(HasSubstr("abcdefghijklmnop")));
  // The reader quotes a key it cannot take again; a secret of the file, or a login, in that key is
  // masked as the file shows it.
  const auto redefined = apply(
      "token = \"s3cret-Value\"\n\"s3cret-Value\" = 1\n\"s3cret-Value\" = 2\n"
      "\"https://u:pw 12@h\" = 1\n");
  ASSERT_FALSE(redefined.ok());
  EXPECT_THAT(redefined.error().message(), HasSubstr("[REDACTED]"));
  EXPECT_THAT(redefined.error().message(), ::testing::Not(HasSubstr("s3cret-Value")));
  const auto login = apply("\"https://u:pw 12@h\" = 1\n\"https://u:pw 12@h\" = 2\n");
  ASSERT_FALSE(login.ok());
  EXPECT_THAT(login.error().message(), HasSubstr("https://[REDACTED]@h"));
  EXPECT_FALSE(files->stat(file().parent_path())->has_value());
}

// What the page sends is written and compared as sent: a masked address stays the mask, even when
// the settings hold that address with its password.
TEST_F(CodexConfigInMemory, AMaskedAddressIsWrittenAndComparedAsSent) {
  CodexConfigContext with_password = ctx();
  with_password.config.gateway.baseUrl = "https://team:gwPass2024@gw.example/v1";
  const std::string masked = "base_url = \"https://[REDACTED]@gw.example/v1\"\n";
  ASSERT_TRUE(apply_codex_config(with_password, {.content = masked}).ok());
  EXPECT_EQ(*files->read_file(file(), 1024), masked);

  files->put(file(), "base_url = \"https://team:gwPass2024@gw.example/v1\"\n");
  EXPECT_EQ(codex_config_status(with_password, masked)->matchesTemplate, false);
}

// A credential the status reads is learned: every later text of the program is masked of it,
// wherever it stands; a value too short to be told from a word is not.
TEST_F(CodexConfigInMemory, TheStatusLearnsTheCredentialsItReads) {
  files->put(file(),
             "password = \"hunter2 secret\"\napi_key = \"abc12\"\n"
             "[model_providers.gw]\nbase_url = \"https://u:pa ss-word@gw.example/v1\"\n");
  ASSERT_TRUE(codex_config_status(ctx(), std::nullopt).ok());
  EXPECT_EQ(learned->mask("was hunter2 secret, then pa ss-word, not abc12"),
            "was [REDACTED], then [REDACTED], not abc12");
}

// A token in an issuer's format is learned wherever config.toml holds it, under any key and
// inside any value: its head, which no pattern finds, is masked in every later text.
TEST_F(CodexConfigInMemory, TheStatusLearnsTheTokensOfIssuersFormatsUnderAnyKey) {
  qo::testing::CyclingDraw draw;
  const auto samples = qo::testing::issuer_token_samples(draw);
  const std::string& in_args = samples[0].token;
  const std::string& in_url = samples[4].token;
  const std::string text =
      "[mcp_servers.gh]\ncommand = \"npx\"\nargs = [\"--header\", \"X-Trace: " + in_args +
      "\"]\nurl = \"https://mcp.example.test/?t=" + in_url + "\"\n";
  files->put(file(), text);
  ASSERT_TRUE(codex_config_status(ctx(), std::nullopt).ok());
  EXPECT_EQ(learned->mask("heads " + in_args.substr(0, 16) + " " + in_url.substr(0, 16)),
            "heads [REDACTED] [REDACTED]");
  EXPECT_THAT(codex_config_secrets(*files, file(), machine::PathsOnMachine(*files, std::nullopt)),
              ::testing::IsSupersetOf({in_args, in_url}));
}

TEST_F(CodexConfigInMemory, StatusComparesWithTheTemplateAndMasksTheToken) {
  const std::string tmpl = "a = 1\nexperimental_bearer_token = \"k,1&x\"\n";
  const CodexConfigStatus none = *codex_config_status(ctx(), tmpl);
  EXPECT_FALSE(none.exists);
  EXPECT_FALSE(none.currentRedacted.has_value());
  EXPECT_FALSE(none.matchesTemplate.has_value());

  files->put(file(), "a = 1\r\nexperimental_bearer_token = \"k,1&x\"\r\n\r\n \n");
  struct Case {
    std::optional<std::string> tmpl;
    std::optional<bool> matches;
  };
  const std::vector<Case> cases{
      {tmpl, true},       {tmpl + "\n\n", true},        {"\n" + tmpl, false},
      {"a = 2\n", false}, {std::nullopt, std::nullopt}, {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    const CodexConfigStatus status = *codex_config_status(ctx(), c.tmpl);
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.matchesTemplate, c.matches) << c.tmpl.value_or("(none)");
    EXPECT_EQ(status.path, file().string());
    ASSERT_TRUE(status.currentRedacted.has_value());
    EXPECT_THAT(*status.currentRedacted, ::testing::Not(HasSubstr("k,1&x")));
    EXPECT_THAT(*status.currentRedacted, StartsWith("a = 1\r\n"));
  }

  // A file that is not UTF-8 is there all the same: shown with U+FFFD in place of what is not
  // text (its key masked still), and equal to no template.
  files->put(file(), "experimental_bearer_token = \"k,1&x\"\n# \xff\n");
  const CodexConfigStatus bytes = *codex_config_status(ctx(), tmpl);
  EXPECT_TRUE(bytes.exists);
  EXPECT_EQ(bytes.matchesTemplate, false);
  ASSERT_TRUE(bytes.currentRedacted.has_value());
  EXPECT_THAT(*bytes.currentRedacted, HasSubstr("# \xEF\xBF\xBD\n"));
  EXPECT_THAT(*bytes.currentRedacted, ::testing::Not(HasSubstr("k,1&x")));
}

// A config.toml in UTF-16, as a shell's redirection writes it (little- or big-endian, with its
// byte-order mark or, little-endian, without one), is shown as the text it holds, its credentials
// masked and learned; no template (UTF-8) equals it.
TEST_F(CodexConfigInMemory, AUtf16FileIsShownAsItsTextWithoutItsCredentials) {
  const std::string text =
      "experimental_bearer_token = \"k,1&x-Zr7tWq4\"\nenv = \"sk-abcdefghijklmnopqrstuvwx\"\n";
  const auto utf16 = [&](bool big, bool marked) {
    std::string bytes = marked ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text) bytes += big ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  for (const std::string& bytes : {utf16(false, true), utf16(true, true), utf16(false, false)}) {
    files->put(file(), bytes);
    const CodexConfigStatus status = *codex_config_status(ctx(), text);
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.matchesTemplate, false);
    EXPECT_EQ(status.currentRedacted,
              "experimental_bearer_token = \"[REDACTED]\"\nenv = \"[REDACTED]\"\n");
  }
  EXPECT_EQ(learned->mask("was k,1&x-Zr7tWq4"), "was [REDACTED]");
}

// A config.toml at the bound is shown; one byte past it is there but never read, by the status or
// by the reading of what the machine stores: its size says it is too large, at once, whatever it
// holds (a sparse file of gigabytes would otherwise hold every command back while it is read).
TEST_F(CodexConfigInMemory, AFileOnlyPastTheBoundIsThereUnreadAndUnshown) {
  const std::string head = "api_key = \"first-Kx93mQ7wPa\"\n";
  const auto counting = std::make_shared<qo::testing::CountingFiles>(files, file());
  CodexConfigContext context = ctx();
  context.files = counting;
  for (const std::size_t size : {kMaxCodexConfigBytes, kMaxCodexConfigBytes + 1}) {
    SCOPED_TRACE(size);
    const bool shown = size <= kMaxCodexConfigBytes;
    files->put(file(), head + std::string(size - head.size() - 1, '#') + "\n");
    counting->reset();
    const CodexConfigStatus status = *codex_config_status(context, head);
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.currentRedacted.has_value(), shown);
    EXPECT_EQ(status.matchesTemplate, shown ? std::optional<bool>(false) : std::nullopt);
    EXPECT_EQ(counting->bytes_read(), shown ? size : 0);
    EXPECT_EQ(
        codex_config_secrets(*counting, file(), machine::PathsOnMachine(*files, std::nullopt)),
        shown ? std::vector<std::string>{"first-Kx93mQ7wPa"} : std::vector<std::string>{});
    EXPECT_EQ(counting->bytes_read(), shown ? 2 * size : 0);
  }
}

TEST_F(CodexConfigInMemory, StatusMasksATokenAsItIsWrittenEscaped) {
  // The file holds the token as a TOML string: `"` and `\` stand escaped there.
  files->put(file(),
             "[model_providers.a]\n"
             R"(experimental_bearer_token = "sk-ab\"cd\\ef$&gh12345678")"
             "\n[model_providers.b]\n"
             R"(experimental_bearer_token = "tok\u0065n-2/xyz")"
             "\n");
  const CodexConfigStatus status = *codex_config_status(ctx(), std::nullopt);
  EXPECT_EQ(status.currentRedacted,
            "[model_providers.a]\n"
            "experimental_bearer_token = \"[REDACTED]\"\n"
            "[model_providers.b]\n"
            "experimental_bearer_token = \"[REDACTED]\"\n");
}

// Each token of a file is masked in the same pass over the text: 20,000 of them cost about what one
// pass costs, not 20,000 passes. A time bound: runs alone, and counts the processor time the status
// takes, not what the rest of a loaded machine adds on the wall.
class CodexConfigTiming : public CodexConfigInMemory {};

TEST_F(CodexConfigTiming, StatusMasksManyTokensInOnePass) {
  std::string content;
  for (int i = 0; i < 20000; ++i) {
    content += "[model_providers.p" + std::to_string(i) + "]\nexperimental_bearer_token = \"t" +
               std::to_string(i) + "-qwerty\"\n";
  }
  files->put(file(), content);
  const auto start = qo::testing::process_time();
  const CodexConfigStatus status = *codex_config_status(ctx(), std::nullopt);
  const auto took = qo::testing::process_time() - start;
  ASSERT_TRUE(status.currentRedacted.has_value());
  EXPECT_THAT(*status.currentRedacted, ::testing::Not(HasSubstr("-qwerty")));
  EXPECT_LT(took, std::chrono::seconds(6));
}

}  // namespace
}  // namespace qo::remediate
