import type { ConfigGuide, GuideBranch, GuidePreset, GuideStep, ToolKind } from "../bridge/types";

export const CODEX_PRESET: GuidePreset = {
  providerName: "Quorvalent Gateway",
  baseUrl: "https://gw.example.test/v1",
  protocol: "responses",
  modelHint: "gpt-5.6-sol",
  reasoningEffortHint: "high",
};

export const CLAUDE_PRESET: GuidePreset = {
  providerName: "Quorvalent Gateway",
  baseUrl: "https://gw.example.test",
  protocol: "anthropic_messages",
  modelHint: "claude-x",
  reasoningEffortHint: "",
};

function step(code: string, branch: GuideBranch | null, params: Record<string, string> = {}, copyValue: string | null = null): GuideStep {
  return { id: code, code, params, copyValue, verifyCheck: code === "open_cc_switch" ? "cc_switch" : null, branch };
}

const blankToNull = (text: string) => (text.trim() === "" ? null : text);

/** The guide as the back end gives it for a tool and preset. */
export function guideFor(tool: ToolKind, preset: GuidePreset = tool === "codex" ? CODEX_PRESET : CLAUDE_PRESET): ConfigGuide {
  const codex = tool === "codex";
  const key: GuideBranch | null = codex ? "api_key" : null;
  const steps = [
    step("open_cc_switch", null),
    step("select_tool_tab", null, { tool }),
    ...(codex ? [step("add_official_provider", "chatgpt_login"), step("login_chatgpt", "chatgpt_login")] : []),
    step("add_provider", key, { provider_name: preset.providerName }, blankToNull(preset.providerName)),
    step("paste_base_url", key, { base_url: preset.baseUrl }, blankToNull(preset.baseUrl)),
    ...(codex ? [step("choose_protocol", key, { protocol: preset.protocol })] : []),
    step("paste_api_key", key),
    step(
      "set_model",
      key,
      { model_hint: preset.modelHint, reasoning_effort_hint: preset.reasoningEffortHint },
      blankToNull(preset.modelHint),
    ),
    step("save_and_activate", key),
    ...(codex ? [step("apply_codex_config", null)] : []),
    step("close_terminals", null),
    step("verify", null, { tool }),
  ];
  return { tool, preset, steps };
}
