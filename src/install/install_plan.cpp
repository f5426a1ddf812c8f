#include "install/install_plan.h"

#include <span>
#include <vector>

#include "core/text.h"

namespace qo::install {
namespace {

// Whether a part of an argument holds white space (Unicode White_Space) or a double quote.
bool holds_blank_or_quote(std::string_view part) {
  if (part.empty()) return false;
  const auto words = text::split_whitespace(part);
  return !(words.size() == 1 && words.front().size() == part.size()) ||
         part.find('"') != std::string_view::npos;
}

// `arg` appended to `shown` as people read it (see `display_command`), but for its spans `masked`:
// text the mask replaces, which is copied as it stands, has no say in the quoting (the argument is
// quoted as it reads once they are masked) and is added to `moved` as spans of `shown`.
void append_display_arg(std::string& shown, std::string_view arg, std::span<const TextSpan> masked,
                        std::vector<TextSpan>& moved) {
  bool quoted = arg.empty();
  std::size_t at = 0;
  for (const TextSpan& span : masked) {
    quoted = quoted || holds_blank_or_quote(arg.substr(at, span.begin - at));
    at = span.end;
  }
  quoted = quoted || holds_blank_or_quote(arg.substr(at));

  const auto escaped = [&](std::string_view part) {
    for (char c : part) {
      if (quoted && c == '"') shown.push_back('\\');
      shown.push_back(c);
    }
  };
  if (quoted) shown.push_back('"');
  at = 0;
  for (const TextSpan& span : masked) {
    escaped(arg.substr(at, span.begin - at));
    moved.push_back({shown.size(), shown.size() + (span.end - span.begin)});
    shown.append(arg.substr(span.begin, span.end - span.begin));
    at = span.end;
  }
  escaped(arg.substr(at));
  if (quoted) shown.push_back('"');
}

}  // namespace

std::string display_command(const process::CommandSpec& spec, const SecretMask& mask) {
  std::string shown;
  std::vector<TextSpan> logins;
  append_display_arg(shown, spec.program, {}, logins);
  for (const std::string& arg : spec.args) {
    shown.push_back(' ');
    // An address's password is never shown, whatever it holds.
    append_display_arg(shown, arg, address_logins(arg), logins);
  }
  return mask.mask(shown, logins);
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
                                     const std::string& npm, bool writable,
                                     const SecretMask& mask) {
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
  plan.displayCommand = display_command(command, mask);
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
