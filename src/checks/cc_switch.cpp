#include "checks/cc_switch.h"

#include <filesystem>

#include "core/text.h"
#include "machine/program.h"

namespace qo::checks {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> trimmed_text(const platform::RegistryStore& registry,
                                        platform::RegistryRoot root, const std::string& key,
                                        std::string_view name) {
  auto value = registry.read_value(root, key, name);
  if (!value.ok() || !*value) return std::nullopt;
  const auto& v = **value;
  if (v.type != platform::RegistryValueType::String &&
      v.type != platform::RegistryValueType::ExpandString)
    return std::nullopt;
  std::string_view trimmed = text::trim(v.text);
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
  for (const char* folder : {"cc-switch", "CC Switch"}) {
    const fs::path programs = fs::path(*local) / "Programs" / folder;
    const auto entries = files.list_folder(programs);
    if (!entries.ok()) continue;
    for (const platform::FolderEntry& entry : *entries) {
      const std::string ext = fs::path(entry.name).extension().string();
      if (ext.size() == 4 && text::to_lower_ascii(ext) == ".exe") {
        return CcSwitchInstall{std::nullopt, machine::path_text(programs / entry.name),
                               "local_app_data"};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CcSwitchInstall> scan_uninstall_entries(const platform::RegistryStore& registry,
                                                      platform::RegistryRoot root) {
  for (std::string_view list : kUninstallKeys) {
    auto subkeys = registry.list_subkeys(root, list);
    if (!subkeys.ok()) continue;
    for (const std::string& name : *subkeys) {
      if (!text::is_valid_utf8(name)) continue;
      const std::string key = std::string(list) + "\\" + name;
      auto display = registry.read_value(root, key, "DisplayName");
      if (!display.ok() || !*display) continue;
      const auto& v = **display;
      if (v.type != platform::RegistryValueType::String &&
          v.type != platform::RegistryValueType::ExpandString)
        continue;
      if (!names_cc_switch(v.text)) continue;
      return CcSwitchInstall{trimmed_text(registry, root, key, "DisplayVersion"),
                             trimmed_text(registry, root, key, "InstallLocation"), "registry"};
    }
  }
  return std::nullopt;
}

std::vector<FixAction> cc_switch_fixes(const config::CcSwitchSpec& spec) {
  std::vector<FixAction> fixes{fix::Install{InstallTarget::CcSwitch}};
  std::string_view page = text::trim(spec.intranetMirror);
  if (page.empty()) page = text::trim(spec.downloadPage);
  if (!page.empty()) fixes.push_back(fix::OpenUrl{std::string(page), "cc_switch_download"});
  return fixes;
}

CheckOutcome check_cc_switch(const CheckContext& ctx) {
  const auto& spec = ctx.config.ccSwitch;
  auto found = scan_uninstall_entries(*ctx.registry, platform::RegistryRoot::CurrentUser);
  if (!found) found = scan_uninstall_entries(*ctx.registry, platform::RegistryRoot::LocalMachine);
  if (!found) found = scan_local_app_data(*ctx.files, *ctx.env);

  const fs::path data_dir = config::expand_home(spec.dataDir, ctx.folders->home());
  const auto data_info = ctx.files->stat(data_dir);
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
