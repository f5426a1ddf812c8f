/*
 * Looks for CC Switch from the strongest evidence to the weakest and turns the outcome into a
 * check result. The uninstall lists come first, then the per-user program folders, and each search
 * runs only if the one before found nothing. The data folder does not prove an installation: alone
 * it makes a warning, and without it the check fails. Unreadable places are passed over, so they
 * look the same as empty ones.
 */
#include "checks/cc_switch.h"

#include <filesystem>

#include "core/text.h"
#include "machine/program.h"

namespace qo::checks {
namespace {

namespace fs = std::filesystem;

// The text of a string or expandable string value among `values`.
const std::string* text_value(const std::vector<platform::NamedRegistryValue>& values,
                              std::string_view name) {
  // The pointer returned points into `values` and is good only as long as that list is.
  const platform::RegistryValue* value = platform::find_named_value(values, name);
  if (value == nullptr || (value->type != platform::RegistryValueType::String &&
                           value->type != platform::RegistryValueType::ExpandString))
    return nullptr;
  return &value->text;
}

std::optional<std::string> trimmed_text(const std::vector<platform::NamedRegistryValue>& values,
                                        std::string_view name) {
  const std::string* value = text_value(values, name);
  if (value == nullptr) return std::nullopt;
  std::string_view trimmed = text::trim(*value);
  // A blank value counts as absent, so the result never carries an empty version or path.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool names_cc_switch(std::string_view display_name) {
  const std::string lowered = text::to_lower_ascii(display_name);
  for (std::string_view marker : {"cc switch", "cc-switch", "ccswitch", "cc_switch"})
    if (lowered.find(marker) != std::string::npos) return true;
  return false;
}

// The first executable in a per-user program folder of CC Switch.
std::optional<CcSwitchInstall> scan_local_app_data(const platform::Files& files,
                                                   const platform::Environment& env) {
  auto local = env.get("LOCALAPPDATA");
  if (!local) return std::nullopt;
  // The folders are tried in this order, and within one the first ".exe" in listing order wins,
  // whatever its name.
  for (const char* folder : {"cc-switch", "CC Switch"}) {
    const fs::path programs = fs::path(*local) / "Programs" / folder;
    const auto entries = files.list_folder(programs);
    if (!entries.ok()) continue;
    for (const platform::FolderEntry& entry : *entries) {
      const std::string ext = fs::path(entry.name).extension().string();
      if (ext.size() == 4 && text::to_lower_ascii(ext) == ".exe") {
        // A folder listing tells no version, so it stays unset. The path is the executable itself,
        // whereas an uninstall entry gives the install location it recorded.
        return CcSwitchInstall{std::nullopt, machine::path_text(programs / entry.name),
                               "local_app_data"};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CcSwitchInstall> scan_uninstall_entries(const platform::RegistryReader& registry,
                                                      platform::RegistryRoot root) {
  for (std::string_view list : kUninstallKeys) {
    // One read of the store for all the entries: a list of thousands stays one read, not one
    // per entry.
    auto subkeys = registry.list_subkeys_with_values(root, list);
    if (!subkeys.ok()) continue;
    for (const platform::RegistrySubkey& subkey : *subkeys) {
      if (!text::is_valid_utf8(subkey.name)) continue;
      const std::string* display = text_value(subkey.values, "DisplayName");
      if (display == nullptr || !names_cc_switch(*display)) continue;
      // The first matching entry ends the search even when it lacks a version or location; a
      // fuller entry further on is not looked for.
      return CcSwitchInstall{trimmed_text(subkey.values, "DisplayVersion"),
                             trimmed_text(subkey.values, "InstallLocation"), "registry"};
    }
  }
  return std::nullopt;
}

std::vector<FixAction> cc_switch_fixes(const config::CcSwitchSpec& spec) {
  std::vector<FixAction> fixes{fix::Install{InstallTarget::CcSwitch}};
  // The mirror wins over the public page when both are set. A mirror of only white space counts as
  // unset, and with both blank the install fix stands alone.
  std::string_view page = text::trim(spec.intranetMirror);
  if (page.empty()) page = text::trim(spec.downloadPage);
  if (!page.empty()) fixes.push_back(fix::OpenUrl{std::string(page), "cc_switch_download"});
  return fixes;
}

CheckOutcome check_cc_switch(const CheckContext& ctx) {
  const auto& spec = ctx.config.ccSwitch;
  // The user's own hive goes before the machine's, so a per-user installation is the one reported
  // when both exist.
  auto found = scan_uninstall_entries(*ctx.registry, platform::RegistryRoot::CurrentUser);
  if (!found) found = scan_uninstall_entries(*ctx.registry, platform::RegistryRoot::LocalMachine);
  if (!found) found = scan_local_app_data(*ctx.files, *ctx.env);

  const fs::path data_dir = config::expand_home(spec.dataDir, ctx.folders->home());
  const auto data_info = ctx.files->stat(data_dir);
  // A failed stat, a missing path and a plain file in the folder's place all count as no data.
  const bool data_exists =
      data_info.ok() && *data_info && (*data_info)->kind == platform::FileKind::Folder;
  const std::string data_text = machine::path_text(data_dir);

  if (found) {
    CheckResult result = CheckResult::make(CheckStatus::Pass, "cc_switch.ok");
    if (found->version) result.param("version", *found->version);
    if (found->path) result.param("path", *found->path);
    result.param("source", found->source).param("dataDir", data_text);
    if (found->path) result.detail(*found->path);
    if (data_exists) result.detail(data_text);
    return result;
  }
  // Data without a program may be left from an earlier installation or belong to a copy the
  // searches do not cover, hence a warning rather than a failure.
  if (data_exists) {
    CheckResult result = CheckResult::make(CheckStatus::Warn, "cc_switch.data_only");
    result.param("dataDir", data_text).detail(data_text);
    for (auto& f : cc_switch_fixes(spec)) result.fix(std::move(f));
    result.fix(fix::Rerun{});
    return result;
  }
  CheckResult result = CheckResult::make(CheckStatus::Fail, "cc_switch.missing");
  result.param("dataDir", data_text);
  for (auto& f : cc_switch_fixes(spec)) result.fix(std::move(f));
  return result;
}

}  // namespace qo::checks
