/*
 * Turns the path of a downloaded installer into a command the user can confirm, or hands the file
 * to the system to open. Both routes go the same way: find the downloads folder, resolve the path
 * to a file lying directly in it, compare the content with the digest in the ledger, then build
 * the plan or open the file. The later steps use the resolved path instead of the text received,
 * so the file checked is the file used. No state is kept here; folders, ledger and file access
 * come from the caller.
 */
#include "install/installer_run.h"

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "install/download.h"
#include "platform/sha256.h"

namespace qo::install {
namespace {

namespace fs = std::filesystem;

AppError outside() {
  return AppError::invalid_input("path is outside the app downloads directory");
}

// Compares whole path parts, split at both separators: "a\..\b" is caught, while "setup..msi"
// passes because its dots are not a part of their own.
bool has_dot_dot(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Without the extended-length prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\h\s" is "\\h\s").
std::string without_extended_prefix(std::string text) {
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
  // Seven characters are the least that hold the prefix, a drive letter, a colon and a separator.
  // Other prefixed forms, such as a volume name, have no drive to shorten to and stay as they are.
  if (text.size() >= 7 && text.starts_with("\\\\?\\") &&
      ((text[4] >= 'A' && text[4] <= 'Z') || (text[4] >= 'a' && text[4] <= 'z')) &&
      text[5] == ':' && (text[6] == '\\' || text[6] == '/')) {
    return text.substr(4);
  }
  return text;
}

// The part after the last ".", ASCII lower-cased; empty without one (or with a leading one only).
std::string extension_of(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  // ".msi" is a bare name, so it has no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return to_lower_ascii(name.substr(dot + 1));
}

InstallPlan run_plan(InstallTarget target, std::string program, std::vector<std::string> args,
                     bool admin, std::string_view code, std::string file, const SecretMask& mask) {
  InstallPlan plan{.target = target, .program = std::move(program), .args = std::move(args)};
  // Read from the plan, since the parameters were moved into it above.
  plan.displayCommand = display_command(process::CommandSpec(plan.program, plan.args), mask);
  plan.requiresAdmin = admin;
  plan.explanationCode = std::string(code);
  plan.installerPath = std::move(file);
  return plan;
}

}  // namespace

std::string powershell_single_quoted(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out = "'";
  for (std::size_t i = 0; i < text.size();) {
    bool quote = false;
    for (std::string_view q : kQuotes) {
      if (text.substr(i).starts_with(q)) {
        // Each quote is doubled with itself, so "it's" becomes 'it''s'; the curly ones span
        // several bytes and are skipped whole.
        out.append(q).append(q);
        i += q.size();
        quote = true;
        break;
      }
    }
    if (!quote) out.push_back(text[i++]);
  }
  out.push_back('\'');
  return out;
}

Result<std::string> resolve_downloaded_file(const platform::Files& files, const fs::path& downloads,
                                            std::string_view path) {
  // Must look at the raw text: canonical() would already have resolved the dots.
  if (has_dot_dot(path)) return outside();
  const Result<fs::path> folder = files.canonical(downloads);
  if (!folder.ok()) return outside();
  const Result<fs::path> file = files.canonical(fs::path(path));
  if (!file.ok()) return outside();
  if (platform::file_kind(files, *file) != platform::FileKind::File) return outside();
  // Both sides went through canonical(), so one folder spelled two ways still compares equal; a
  // file in a subfolder is refused.
  if (file->parent_path() != *folder) return outside();
  // A partial file is a download still running or one that failed: never an installer.
  if (file->filename().string().ends_with(platform::kPartialFileEnding)) return outside();
  // Shortened only after the comparison, which needs both paths in the same form.
  return without_extended_prefix(file->string());
}

Result<InstallPlan> installer_run_plan(InstallTarget target, std::string_view path,
                                       const SecretMask& mask) {
  std::string file = decode_utf8_lossy(path);
  const std::string ext = extension_of(file);
  if (target == InstallTarget::Node && ext == "msi") {
    // /norestart leaves a needed restart to the user: msiexec then exits with 3010, which
    // job_succeeded accepts for this explanation code.
    return run_plan(target, "msiexec.exe", {"/i", file, "/passive", "/norestart"}, true,
                    kNodeMsiCode, file, mask);
  }
  if (target == InstallTarget::CodexApp &&
      (ext == "msix" || ext == "appx" || ext == "msixbundle")) {
    // One script argument: PowerShell would join separate words after -Command into a script and
    // parse the path as code. The cmdlet has no literal-path form, so the quoted literal it is.
    std::string script = "Add-AppxPackage -Path " + powershell_single_quoted(file);
    return run_plan(target, "powershell.exe",
                    {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                     std::move(script)},
                    false, kCodexAppMsixCode, file, mask);
  }
  return AppError::unsupported(fmt::format("no installer command for {} / {} / .{}",
                                           enum_identifier(target), "Windows", ext));
}

Status check_unchanged_download(const std::string& resolved, const DownloadedFiles& downloads) {
  const std::optional<DownloadedFile> downloaded = downloads.ledger.find(resolved);
  // A file the ledger does not know has no digest to compare and passes here; open_downloaded_file
  // then counts it as unverified.
  if (!downloaded) return {};
  platform::Sha256 digest;
  const Status read = downloads.files.read_in_pieces(resolved, [&digest](std::string_view piece) {
    digest.update(piece);
    return Status{};
  });
  // A file that cannot be read to its end gives the same error as a changed one.
  if (!read.ok() || digest.hex_digest() != downloaded->sha256) {
    return AppError::invalid_input("downloaded file changed since it was downloaded");
  }
  return {};
}

Result<InstallPlan> plan_installer_run(const InstallContext& ctx, InstallTarget target,
                                       std::string_view path) {
  const DownloadedFiles downloads{
      .folders = *ctx.folders, .ledger = *ctx.downloads, .files = *ctx.files};
  Result<fs::path> folder = downloads_dir(downloads.folders);
  if (!folder.ok()) return folder.error();
  Result<std::string> resolved = resolve_downloaded_file(downloads.files, *folder, path);
  if (!resolved.ok()) return resolved.error();
  if (Status same = check_unchanged_download(*resolved, downloads); !same.ok()) {
    return same.error();
  }
  return installer_run_plan(target, *resolved, ctx.secrets);
}

Status open_downloaded_file(const DownloadedFiles& downloads, platform::Opener& opener,
                            std::string_view path, bool accept_unverified) {
  Result<fs::path> folder = downloads_dir(downloads.folders);
  if (!folder.ok()) return folder.error();
  Result<std::string> resolved = resolve_downloaded_file(downloads.files, *folder, path);
  if (!resolved.ok()) return resolved.error();
  // Consent covers a missing verification only: a changed file is refused before accept_unverified
  // is looked at.
  if (Status same = check_unchanged_download(*resolved, downloads); !same.ok()) return same;
  // The system runs what it opens: an installer without a checked digest only with consent.
  const std::optional<DownloadedFile> downloaded = downloads.ledger.find(*resolved);
  if ((!downloaded || !downloaded->verified) && !accept_unverified) {
    return AppError::invalid_input("downloaded file is not verified");
  }
  // The file that was checked is the one opened, not the text as sent.
  if (Status opened = opener.open(*resolved); !opened.ok()) {
    return AppError::other(opened.error().message());
  }
  return {};
}

}  // namespace qo::install
