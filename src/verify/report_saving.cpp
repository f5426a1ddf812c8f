/*
 * Decides whether a report may be saved at a path and writes it there. The target and the
 * configured folders are first brought to the same resolved form, so that comparing them component
 * by component is meaningful. That test runs before the write is queued on the blocking pool; the
 * write then repeats it against the folder actually opened.
 */
#include "verify/report_saving.h"

#include <algorithm>

#include "config/configured_folder.h"
#include "core/app_error.h"
#include "core/ascii.h"
#include "core/text.h"

namespace qo::verify {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotMarkdown = "report must be saved as .md";
constexpr std::string_view kInsideProtected =
    "the report must not be saved inside a tool configuration directory";

// Case is ignored: "Report.MD" passes.
bool has_md_suffix(std::string_view path) {
  return path.size() >= 3 && to_lower_ascii(path).ends_with(".md");
}

// Whole components: "/a/b" holds "/a/b" and "/a/b/c", not "/a/bc".
bool starts_with(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // The end test comes first, so a path shorter than the folder is refused without reading past
    // its last component.
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

bool inside_any(const fs::path& path, const std::vector<fs::path>& folders) {
  return std::ranges::any_of(folders, [&](const fs::path& folder) {
    // An empty folder has no components and would count as a prefix of any path, refusing every
    // save.
    return !folder.empty() && starts_with(path, folder);
  });
}

// Writes in the folder as it really is once opened: a path that reached a protected folder
// through a link, a "..", or a folder swapped after the first test is refused here.
Status write_checked(platform::Files& files, const fs::path& target, const std::string& text,
                     const std::vector<fs::path>& protected_dirs) {
  // A bare "report.md" has no parent; "." makes it the current folder.
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string name = target.filename().string();
  return files.write_in_folder(parent, name, text, [&](const fs::path& real) -> Status {
    if (inside_any(real / name, protected_dirs)) {
      return AppError::invalid_input(std::string(kInsideProtected));
    }
    return {};
  });
}

}  // namespace

fs::path normalize_path(const platform::Files& files, std::string_view path_text) {
  std::vector<fs::path> parts;
  for (const fs::path& part : fs::path(path_text)) {
    // "/a/b/" iterates with an empty last component; kept, it would stop "/a/b/c" from matching
    // that folder.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." at the root stays there: "/../a" becomes "/a".
      if (!parts.empty() && !(parts.size() == 1 && parts.front().has_root_directory())) {
        parts.pop_back();
      }
      continue;
    }
    parts.push_back(part);
  }
  fs::path built;
  for (const auto& part : parts) built /= part;

  // Tries the longest prefix first. If "/a/link" leads to "/data" and "new" does not exist,
  // "/a/link/new/r.md" becomes "/data/new/r.md".
  for (std::size_t kept = parts.size(); kept > 0; --kept) {
    fs::path existing;
    for (std::size_t i = 0; i < kept; ++i) existing /= parts[i];
    const auto found = files.stat(existing);
    // A failed stat counts as absent, and the next shorter prefix is tried.
    if (!found.ok() || !*found) continue;
    auto real = files.canonical(existing);
    if (!real.ok()) return built;
    fs::path resolved = std::move(*real);
    for (std::size_t i = kept; i < parts.size(); ++i) resolved /= parts[i];
    return resolved;
  }
  return built;
}

std::vector<fs::path> protected_folders(const config::AppConfig& config,
                                        const std::optional<fs::path>& home) {
  std::vector<std::string_view> configured;
  for (const auto& tool : config.tools) configured.push_back(tool.configDir);
  configured.push_back(config.ccSwitch.dataDir);
  std::vector<fs::path> folders;
  for (std::string_view value : configured) {
    if (text::trim(value).empty()) continue;
    if (auto folder = config::configured_folder(value, home)) folders.push_back(std::move(*folder));
  }
  return folders;
}

Task<Status> save_diagnostic_report(VerifyContext ctx, std::string path, std::string markdown) {
  if (!has_md_suffix(path)) co_return AppError::invalid_input(std::string(kNotMarkdown));
  std::vector<fs::path> protected_dirs;
  for (const auto& folder : protected_folders(ctx.config, ctx.folders.home())) {
    // Resolved like the target, so a configured folder that is itself a link still matches.
    protected_dirs.push_back(normalize_path(ctx.files, folder.string()));
  }
  if (inside_any(normalize_path(ctx.files, path), protected_dirs)) {
    co_return AppError::invalid_input(std::string(kInsideProtected));
  }
  // The job owns its target, masked text and folder list; it borrows only the file access.
  auto work = [files = &ctx.files, target = fs::path(path), text = ctx.secrets.mask(markdown),
               protected_dirs = std::move(protected_dirs)] {
    return write_checked(*files, target, text, protected_dirs);
  };
  co_return co_await run_blocking(ctx.runtime, std::move(work));
}

}  // namespace qo::verify
