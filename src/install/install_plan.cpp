#include "install/install_plan.h"

#include "core/text.h"
#include "secrets/redact.h"
#include "secrets/url_password.h"

namespace qo::install {
namespace {

bool holds_white_space(std::string_view text) {
  const auto words = text::split_whitespace(text);
  return !(words.size() == 1 && words.front().size() == text.size());
}

}  // namespace

std::string quote_display_arg(std::string_view arg) {
  if (!arg.empty() && !holds_white_space(arg) && arg.find('"') == std::string_view::npos) {
    return std::string(arg);
  }
  std::string shown = "\"";
  for (char c : arg) {
    if (c == '"') shown.push_back('\\');
    shown.push_back(c);
  }
  shown.push_back('"');
  return shown;
}

std::string command_text(const process::CommandSpec& spec) {
  std::string shown = quote_display_arg(spec.program);
  for (const std::string& arg : spec.args) {
    shown.push_back(' ');
    // An address's password is never shown, whatever it holds.
    shown += quote_display_arg(mask_url_password(arg));
  }
  return shown;
}

std::string display_command(const process::CommandSpec& spec) {
  return redact(command_text(spec));
}

InstallPlan info_only_plan(InstallTarget target, std::string_view explanation_code,
                           std::optional<std::string> download_url) {
  InstallPlan plan;
  plan.target = target;
  plan.explanationCode = std::string(explanation_code);
  plan.downloadUrl = std::move(download_url);
  return plan;
}

Result<InstallPlan> npm_install_plan(InstallTarget target, config::ToolKind tool,
                                     const std::vector<config::ToolSpec>& tools,
                                     const machine::MirrorSelection& selection,
                                     const std::string& npm, bool writable) {
  const config::ToolSpec* entry = nullptr;
  for (const auto& spec : tools) {
    if (spec.id == tool) {
      entry = &spec;
      break;
    }
  }
  if (entry == nullptr) {
    return AppError::config("tool " + std::string(enum_identifier(tool)) + " is not configured");
  }
  const process::CommandSpec command(
      npm, {"install", "-g", entry->npmPackage, "--registry", selection.npmRegistry.url});
  InstallPlan plan;
  plan.target = target;
  plan.program = command.program;
  plan.args = command.args;
  plan.displayCommand = display_command(command);
  plan.registry = selection.npmRegistry;
  plan.requiresAdmin = !writable;
  plan.explanationCode = std::string(kNpmGlobalCode);
  return plan;
}

bool program_stem_is(std::string_view program, std::string_view name) {
  std::string_view file = text::trim(program);
  const auto slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const auto dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return !file.empty() && to_lower_ascii(file) == name;
}

}  // namespace qo::install
