// The versions config.toml goes through: applies and restores in any order within one second, and
// a kill at every step of either, against a model of the file and its backups.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/app_error.h"
#include "remediate/codex_config.h"

namespace qo::remediate {
namespace {
namespace fs = std::filesystem;

// 2024-03-05 06:07:08 UTC
constexpr std::chrono::system_clock::time_point kInstant{std::chrono::seconds(1709618828)};

// What the user sees: the file's text (none when there is no file) and the backups' texts, newest
// first, as the listing gives them; the newest is what a restore brings back.
struct Versions {
  std::optional<std::string> live;
  std::vector<std::string> backups;
  bool operator==(const Versions&) const = default;
};

std::string shown(const Versions& v) {
  return fmt::format("live {} backups [{}]", v.live.value_or("(none)"), fmt::join(v.backups, ", "));
}

// The model: an apply pushes the live text; a restore takes the newest backup back and pushes the
// text it replaces; nothing to restore is an error that changes nothing.
Versions applied(Versions v, const std::string& text) {
  if (v.live) v.backups.insert(v.backups.begin(), *v.live);
  v.live = text;
  return v;
}
std::optional<Versions> restored(Versions v) {
  if (v.backups.empty()) return std::nullopt;
  const std::string back = v.backups.front();
  v.backups.erase(v.backups.begin());
  if (v.live) v.backups.insert(v.backups.begin(), *v.live);
  v.live = back;
  return v;
}

// A command: apply of a text, or a restore.
struct Command {
  std::optional<std::string> apply;
};

class CodexConfigVersions : public ::testing::Test {
 protected:
  fs::path file() const { return home / ".codex" / "config.toml"; }
  CodexConfigContext ctx() const {
    return {.home = home, .clock = clock, .files = files, .learned = learned};
  }
  Result<ConfigWriteResult> run(const Command& command) const {
    if (command.apply) return apply_codex_config(ctx(), {.content = *command.apply});
    return restore_codex_config(ctx());
  }
  static std::optional<Versions> expected(const Versions& before, const Command& command) {
    if (command.apply) return applied(before, *command.apply);
    return restored(before);
  }
  // The answer's success and the versions after a command, by the model: a command refused
  // changes nothing.
  static std::pair<bool, Versions> outcome(const Versions& before, const Command& command) {
    const auto after = expected(before, command);
    return {after.has_value(), after.value_or(before)};
  }

  Versions versions() const {
    Versions v{.live = files->content(file())};
    for (const fs::path& backup : list_codex_config_backups(*files, file())) {
      v.backups.push_back(files->content(backup).value_or("(unreadable)"));
    }
    return v;
  }
  // What stands beside the file besides it and its backups: a copy an edit left.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    const auto backups = list_codex_config_backups(*files, file());
    const auto entries = files->list_folder(file().parent_path());
    if (!entries.ok()) return names;
    for (const auto& entry : *entries) {
      const fs::path path = file().parent_path() / entry.name;
      if (path == file() || std::find(backups.begin(), backups.end(), path) != backups.end()) {
        continue;
      }
      names.push_back(entry.name);
    }
    return names;
  }
  // Sets the folder up as `v` says, its backups in one earlier second each.
  void lay_out(const Versions& v) {
    clock = std::make_shared<platform::ManualClock>(kInstant);
    files = std::make_shared<platform::MemoryFiles>();
    files->put_folder(file().parent_path());
    if (v.live) files->put(file(), *v.live);
    for (std::size_t i = 0; i < v.backups.size(); ++i) {
      files->put(file().parent_path() /
                     fmt::format("config.toml.quorvalent-20240305-0607{:02}.bak", 7 - i),
                 v.backups[i]);
    }
  }

  const fs::path home = "/memory/home";
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kInstant);
  std::shared_ptr<LearnedSecrets> learned = std::make_shared<LearnedSecrets>();
  std::shared_ptr<platform::MemoryFiles> files = std::make_shared<platform::MemoryFiles>();
};

// The cases the order of names once broke, within one second: apply B, restore, apply C, restore
// brings back A; apply B, apply C, restore, apply D, restore brings back C... and back B.
TEST_F(CodexConfigVersions, EachRestoreBringsBackWhatTheLastChangeReplacedWithinOneSecond) {
  const auto apply = [](std::string text) { return Command{.apply = text + "\n"}; };
  const std::vector<std::vector<Command>> sequences = {
      {apply("model = 'A'"), apply("model = 'B'"), {}, apply("model = 'C'"), {}},
      {apply("model = 'A'"),
       apply("model = 'B'"),
       apply("model = 'C'"),
       {},
       apply("model = 'D'"),
       {},
       {}},
  };
  for (const auto& sequence : sequences) {
    lay_out({});
    Versions model;
    for (const Command& command : sequence) {
      const auto answer = run(command);
      ASSERT_TRUE(answer.ok()) << answer.error().message();
      model = *expected(model, command);
      ASSERT_EQ(versions(), model) << shown(versions()) << " expected " << shown(model);
    }
  }
}

// Applies and restores in a generated order (fixed seed), most within one second, some a second
// later: after each, the file and its backups are what the model says, a restore with nothing to
// restore answers "no backup to restore" and changes nothing, and no copy is left beside them.
TEST_F(CodexConfigVersions, AnyOrderOfAppliesAndRestoresFollowsTheModel) {
  std::mt19937 random(94);
  for (int round = 0; round < 40; ++round) {
    lay_out({});
    Versions model;
    for (int step = 0; step < 30; ++step) {
      if (random() % 8 == 0) clock->advance(std::chrono::seconds(1));
      const Command command =
          random() % 2 == 0 ? Command{.apply = fmt::format("v = {}\n", random() % 5)} : Command{};
      const auto answer = run(command);
      const auto next = expected(model, command);
      SCOPED_TRACE(fmt::format("round {} step {}: {}", round, step,
                               command.apply ? "apply " + *command.apply : "restore"));
      if (!next) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message(), "invalid input: no backup to restore");
      } else {
        ASSERT_TRUE(answer.ok()) << answer.error().message();
        model = *next;
      }
      ASSERT_EQ(versions(), model) << shown(versions()) << " expected " << shown(model);
      ASSERT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
}

// A kill after each change an apply or a restore makes (the tree stops taking changes there, as
// the killed process would), then the next command, a restore or an apply: it finds the file and
// its backups as the model has them before the killed command or after it, never in between (a
// restore that changes nothing, or one that flips back), and leaves no copy behind.
TEST_F(CodexConfigVersions, AKillAtEveryStepLeavesTheVersionsBeforeOrAfter) {
  const std::vector<Versions> starts = {
      {},
      {.live = "a = 1\n"},
      {.live = "a = 1\n", .backups = {"b = 2\n"}},
      {.live = "a = 1\n", .backups = {"b = 2\n", "c = 3\n"}},
      {.backups = {"b = 2\n", "c = 3\n"}},
      {.live = "b = 2\n", .backups = {"b = 2\n"}},  // a restore of what the file holds already
  };
  const std::vector<Command> killed = {{.apply = "k = 1\n"}, {.apply = "a = 1\n"}, {}};
  const std::vector<Command> next = {{}, {.apply = "n = 9\n"}};
  int kills = 0;
  for (const Versions& start : starts) {
    for (const Command& command : killed) {
      const auto after = expected(start, command);
      if (!after) continue;
      for (std::size_t changes = 0;; ++changes) {
        lay_out(start);
        files->stop_changes_after(changes);
        // Every change of these commands is one they answer an error for when it is refused.
        const bool finished = run(command).ok();
        files->stop_changes_after(std::nullopt);
        if (finished) break;
        ++kills;
        for (const Command& then : next) {
          SCOPED_TRACE(fmt::format("{} from {}, killed after {} changes, then {}",
                                   command.apply ? "apply " + *command.apply : "restore",
                                   shown(start), changes,
                                   then.apply ? "apply " + *then.apply : "restore"));
          lay_out(start);
          files->stop_changes_after(changes);
          (void)run(command);
          files->stop_changes_after(std::nullopt);
          clock->advance(std::chrono::milliseconds(100));
          const std::pair<bool, Versions> now{run(then).ok(), versions()};
          const auto from_before = outcome(start, then);
          const auto from_after = outcome(*after, then);
          EXPECT_TRUE(now == from_before || now == from_after)
              << shown(now.second) << (now.first ? "" : " (refused)")
              << "; before: " << shown(from_before.second)
              << "; after: " << shown(from_after.second);
          EXPECT_EQ(leftovers(), std::vector<std::string>{});
        }
      }
    }
  }
  EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace qo::remediate
