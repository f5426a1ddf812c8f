#pragma once

// The numbered steps that connect one tool to the company gateway through CC Switch. Each step
// carries a code the page turns into text, the values its text may show, the company value the
// user copies and the check that confirms it; the back end writes no sentences.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "core/json_record.h"
#include "gateway/preset.h"
#include "guide/context.h"
#include "machine/env_snapshot.h"

namespace qo::guide {

// The two ways of signing Codex CLI in; a step without a branch belongs to both.
enum class GuideBranch { ChatgptLogin, ApiKey };
QO_ENUM(GuideBranch, (ChatgptLogin, "chatgpt_login"), (ApiKey, "api_key"))

struct GuideStep {
  std::string id;
  std::string code;  // the same text as `id`
  std::map<std::string, std::string> params;
  std::optional<std::string> copyValue;  // absent when its source is blank
  std::optional<machine::CheckId> verifyCheck;
  std::optional<GuideBranch> branch;
  bool operator==(const GuideStep&) const = default;
};
QO_RECORD(GuideStep, id, code, params, copyValue, verifyCheck, branch)

struct ConfigGuide {
  config::ToolKind tool = config::ToolKind::Codex;
  gateway::GuidePreset preset;
  std::vector<GuideStep> steps;
};
QO_RECORD(ConfigGuide, tool, preset, steps)

// The guide for `tool` from the settings' gateway preset, every value whole (a password in the
// base URL too). Never fails.
ConfigGuide build_config_guide(const GuideContext& ctx, config::ToolKind tool);

}  // namespace qo::guide
