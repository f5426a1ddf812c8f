#include "machine/npm_prefix.h"

#include "config/app_config.h"
#include "core/text.h"
#include "machine/program.h"
#include "process/run_command.h"

namespace qo::machine {
namespace {

namespace fs = std::filesystem;

// The value of the first "prefix" line of an .npmrc text; nothing when the first such line is
// empty or there is none.
std::optional<std::string> npmrc_prefix(std::string_view content) {
  for (std::string_view raw : text::lines(content)) {
    std::string_view line = text::trim(raw);
    if (line.starts_with("#") || line.starts_with(";")) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::trim(line.substr(0, eq)) != "prefix") continue;
    std::string_view value = text::trim(line.substr(eq + 1));
    while (value.starts_with("\"")) value.remove_prefix(1);
    while (value.ends_with("\"")) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

// A variable of the program's environment, when it is set and valid UTF-8 (on Windows the
// environment is UTF-16, and a value that does not convert counts as unset).
std::optional<std::string> text_env(const platform::Environment& env, const char* name) {
  auto value = env.get(name);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<fs::path> npm_global_prefix(const platform::KnownFolders& folders,
                                          const platform::Files& files,
                                          const platform::Environment& env) {
  const auto home = folders.home();
  for (const char* name : {"NPM_CONFIG_PREFIX", "npm_config_prefix"}) {
    if (auto value = text_env(env, name)) {
      std::string_view trimmed = text::trim(*value);
      if (!trimmed.empty()) return config::expand_home(trimmed, home);
    }
  }
  if (home) {
    if (auto content = platform::read_utf8_file(files, *home / ".npmrc", kMaxNpmrcBytes)) {
      if (auto prefix = npmrc_prefix(*content)) return config::expand_home(*prefix, home);
    }
  }
  if (auto app_data = text_env(env, "APPDATA")) return fs::path(*app_data) / "npm";
  if (home) return *home / "AppData" / "Roaming" / "npm";
  return std::nullopt;
}

Task<std::optional<std::string>> query_npm_prefix(Runtime& rt, process::CommandRunner& runner,
                                                  const platform::KnownFolders& folders,
                                                  const platform::Files& files,
                                                  const platform::Environment& env) {
  process::CommandSpec spec("npm", {"prefix", "-g"});
  spec.timeout = std::chrono::seconds(10);
  auto outcome = co_await runner.run(std::move(spec));
  if (outcome.ok() && outcome->exitCode == 0 && !outcome->timedOut) {
    for (std::string_view line : text::lines(outcome->stdout)) {
      std::string_view trimmed = text::trim(line);
      if (!trimmed.empty()) co_return std::string(trimmed);
    }
  }
  // The fallback reads ~/.npmrc, which may be a FIFO or lie on a stalled network home: only the
  // blocking pool may wait for it.
  auto fallback = co_await run_blocking(
      rt, [&folders, &files, &env] { return npm_global_prefix(folders, files, env); });
  if (!fallback) co_return std::nullopt;
  co_return path_text(*fallback);
}

}  // namespace qo::machine
