#include "remediate/codex_config.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/toml_document.h"
#include "core/utf16.h"
#include "core/utf8.h"
#include "machine/existing_paths.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "remediate/backup.h"
#include "remediate/replaced_copy.h"
#include "secrets/config_credentials.h"
#include "secrets/issuer_tokens.h"

namespace qo::remediate {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFileName = "config.toml";

std::string path_text(const fs::path& path) {
  return text::valid_utf8(path.string());
}

// ----- text ----------------------------------------------------------------------------------

bool is_blank(std::string_view text) {
  return text::trim(text).empty();
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string_view trim_end(std::string_view text) {
  const std::string_view kept = text::trim(text);
  if (kept.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(kept.data() - text.data()) + kept.size());
}

bool same_content(std::string_view file, std::string_view tmpl) {
  return trim_end(crlf_to_lf(file)) == trim_end(crlf_to_lf(tmpl));
}

// Replaces the file with `text`, keeping what it held as the newest backup (owner-only like the
// file it keeps, whatever the old file allowed) and, for a restore, consuming the backup it brings
// back. What an edit killed midway left is finished or undone first. The steps are ordered so that
// a kill between any two leaves what the next edit finishes or undoes (remediate/replaced_copy.h);
// a write that fails leaves the file and the backups as they were. Answers the new backup.
Result<std::optional<fs::path>> replace_keeping_copy(const CodexConfigContext& ctx,
                                                     const fs::path& file, std::string_view text,
                                                     const std::optional<fs::path>& consumed) {
  platform::Files& files = *ctx.files;
  const auto kept = keep_replaced_copy(files, file, consumed, kMaxCodexConfigBytes);
  if (!kept.ok()) return kept.error();
  if (Status written = files.write_file_atomically(file, text, platform::FileMode::OwnerOnly);
      !written.ok()) {
    if (*kept) drop_replaced_copy(files, **kept);
    return written.error();
  }
  if (!*kept) return std::optional<fs::path>{};
  return settle_replaced_copy(files, file, **kept, ctx.clock->wall_now());
}

// The file, as every edit of the program holds it, and then its folder: a lock on the file goes
// stale once the file is replaced, and the edit still has backups to settle after that. The folder
// is taken last, so no holder of it ever waits for a file; while there is no file the file's lock
// holds the folder already.
Result<std::pair<platform::FileEditLock, std::optional<platform::FileEditLock>>> hold_for_edit(
    const CodexConfigContext& ctx, const fs::path& file) {
  auto on_file = platform::FileEditLock::acquire(file, ctx.lock_wait);
  if (!on_file.ok()) return on_file.error();
  std::optional<platform::FileEditLock> on_folder;
  if (!on_file->holds_folder()) {
    auto folder = platform::FileEditLock::acquire_folder(file.parent_path(), ctx.lock_wait);
    if (!folder.ok()) return folder.error();
    on_folder.emplace(std::move(*folder));
  }
  return std::pair{std::move(*on_file), std::move(on_folder)};
}

// What an edit killed midway left, finished or undone before the next edit begins.
Status finish_edits(const CodexConfigContext& ctx, const fs::path& file) {
  return finish_interrupted_edits(*ctx.files, file, kMaxCodexConfigBytes, ctx.clock->wall_now());
}

std::optional<std::string> optional_path_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return path_text(*path);
}

}  // namespace

Result<fs::path> codex_config_path(const config::AppConfig& settings,
                                   const std::optional<fs::path>& home) {
  std::string folder = "~/.codex";
  const auto codex = std::find_if(settings.tools.begin(), settings.tools.end(),
                                  [](const auto& t) { return t.id == config::ToolKind::Codex; });
  if (codex != settings.tools.end() && !is_blank(codex->configDir)) folder = codex->configDir;
  const fs::path expanded = config::expand_home(folder, home);
  if (expanded.empty() || expanded.is_relative()) {
    return AppError::other("codex config dir unavailable");
  }
  return expanded / kFileName;
}

std::vector<fs::path> list_codex_config_backups(const platform::Files& files,
                                                const fs::path& file) {
  if (file.parent_path().empty() || !file.has_filename()) return {};
  return list_backups(files, file);
}

std::vector<std::string> codex_config_secrets(const platform::Files& files, const fs::path& file,
                                              const ExistingPaths& paths) {
  // A file past the bound is never read: its size alone says it is too large to show.
  auto bytes = files.read_file(file, kMaxCodexConfigBytes);
  if (!bytes.ok()) return {};
  // Its credentials, and the tokens in the issuers' formats under any key and inside any value (a
  // header among an MCP server's arguments, an address's query).
  const FileText content = file_text(std::move(bytes).value());
  std::vector<std::string> secrets =
      machine::without_existing_paths(config_credential_values(content.text), paths);
  add_issuer_tokens(secrets, content.text);
  return secrets;
}

void remove_abandoned_codex_config_copies(platform::Files& files, const config::AppConfig& settings,
                                          const std::optional<fs::path>& home) {
  if (const auto path = codex_config_path(settings, home); path.ok()) {
    files.remove_abandoned_temp_files(*path);
  }
}

Result<CodexConfigStatus> codex_config_status(const CodexConfigContext& ctx,
                                              const std::optional<std::string>& tmpl) {
  const auto path = codex_config_path(ctx.config, ctx.home);
  if (!path.ok()) return path.error();
  CodexConfigStatus status{.path = path_text(*path)};
  auto bytes = ctx.files->read_file(*path, kMaxCodexConfigBytes);
  // There, but too large to show or to compare: said at once, from its size, without a read.
  if (!bytes.ok() && platform::is_too_large_file(bytes.error())) status.exists = true;
  if (bytes.ok()) {
    status.exists = true;
    // A file in UTF-16 is shown as the text it holds; other bytes that are not UTF-8 with U+FFFD
    // in place of what is not. Neither equals a template (UTF-8 text): the tools read UTF-8 alone.
    const FileText content = file_text(std::move(bytes).value());
    // Its credentials are learned before it is shown: the text is masked of them wherever it holds
    // them, and of all the program learned elsewhere, with the matcher built once for both.
    const ConfigCredentials found = read_config_credentials(content.text);
    ctx.learned->learn_credentials(machine::without_existing_paths(
        found.values, machine::PathsOnMachine(*ctx.files, ctx.home)));
    if (std::vector<std::string> tokens = issuer_tokens_in(content.text); !tokens.empty()) {
      ctx.learned->learn_credentials(tokens);
    }
    status.currentRedacted = shown_config_text(content.text, found, SecretMask(ctx.learned));
    if (tmpl && !is_blank(*tmpl)) {
      status.matchesTemplate = content.utf8 && same_content(content.text, *tmpl);
    }
  }
  for (const auto& backup : list_codex_config_backups(*ctx.files, *path)) {
    status.backups.push_back(path_text(backup));
  }
  return status;
}

Result<ConfigWriteResult> apply_codex_config(const CodexConfigContext& ctx,
                                             const CodexConfigApplyRequest& request) {
  if (is_blank(request.content)) return AppError::invalid_input("config.toml content is empty");
  // What is written must stay within what status reads and the next apply or a restore backs up
  // and brings back, or the program could write a file it can then never change.
  std::string text = crlf_to_lf(request.content);
  if (!text.ends_with('\n')) text += '\n';
  if (text.size() > kMaxCodexConfigBytes) {
    return AppError::invalid_input(fmt::format("config.toml would be larger than {} ({} bytes)",
                                               platform::size_text(kMaxCodexConfigBytes),
                                               text.size()));
  }
  if (ParsedToml parsed = parse_toml(request.content); !parsed.table) {
    // The reader's error may quote the file: it is shown as the file is, masked of its
    // credentials (the page's typing: never learned) and of all the program learned.
    KnownSecrets credentials;
    for (const std::string& value : config_credential_values(request.content)) {
      credentials.add_credential(value);
    }
    return AppError::invalid_input(
        "config.toml is not valid TOML: " +
        shown_config_part(parsed.error, SecretMask(ctx.learned, std::move(credentials))));
  }
  const auto path = codex_config_path(ctx.config, ctx.home);
  if (!path.ok()) return path.error();
  if (Status folder = ctx.files->create_folders(path->parent_path()); !folder.ok()) {
    return folder.error();
  }
  // Held from the backup to its settling, so an edit by another process of the program can
  // neither slip in between (its content would be in no backup) nor be overwritten unsaved, nor
  // take this edit's copy for one a killed edit left.
  auto held = hold_for_edit(ctx, *path);
  if (!held.ok()) return held.error();
  if (Status finished = finish_edits(ctx, *path); !finished.ok()) return finished.error();
  const auto backup = replace_keeping_copy(ctx, *path, text, std::nullopt);
  if (!backup.ok()) return backup.error();
  const auto backup_text = optional_path_text(*backup);
  log::get(log::kRemediate)
      ->info("codex config.toml written to {} ({} bytes, backup: {})", path_text(*path),
             text.size(), backup_text.value_or("none"));
  return ConfigWriteResult{
      .path = path_text(*path), .backupPath = backup_text, .bytes = text.size()};
}

Result<ConfigWriteResult> restore_codex_config(const CodexConfigContext& ctx) {
  const auto path = codex_config_path(ctx.config, ctx.home);
  if (!path.ok()) return path.error();
  // Held from the choice of the backup to its removal, as for an apply.
  auto held = hold_for_edit(ctx, *path);
  if (!held.ok()) return held.error();
  if (Status finished = finish_edits(ctx, *path); !finished.ok()) return finished.error();
  const std::vector<fs::path> backups = list_codex_config_backups(*ctx.files, *path);
  if (backups.empty()) return AppError::invalid_input("no backup to restore");
  const fs::path& newest = backups.front();
  // The backup's bytes go back as they are, UTF-8 or not: it is the user's own file.
  const auto text = ctx.files->read_file(newest, kMaxCodexConfigBytes);
  if (!text.ok()) {
    return AppError::io_message(
        fmt::format("cannot read {}: {}", path_text(newest), text.error().text()),
        text.error().io_code());
  }
  const auto backup = replace_keeping_copy(ctx, *path, *text, newest);
  if (!backup.ok()) return backup.error();
  const auto backup_text = optional_path_text(*backup);
  log::get(log::kRemediate)
      ->info("codex config.toml restored from {} (previous live file kept as {})",
             path_text(newest), backup_text.value_or("none"));
  return ConfigWriteResult{
      .path = path_text(*path), .backupPath = backup_text, .bytes = text->size()};
}

}  // namespace qo::remediate
