import type { AppConfig, ToolKind, VerifyResult } from "../../bridge/types";

export type VerifyOutcome = "not_verified" | "ok" | "failed";

/** What the wizard learnt of one selected tool. */
export interface ToolSummary {
  tool: ToolKind;
  outcome: VerifyOutcome;
  version: string | null;
}

export type LaunchOptionId = "codex-client" | "codex-cli" | "claude-code";

/** One summary per selected tool, in the order of the selection, from its last verification. */
export function summarizeTools(
  selectedTools: readonly ToolKind[],
  verifyResults: Partial<Record<ToolKind, VerifyResult>>,
): ToolSummary[] {
  return selectedTools.map((tool) => {
    const result = verifyResults[tool];
    if (!result) return { tool, outcome: "not_verified", version: null };
    return { tool, outcome: result.ok ? "ok" : "failed", version: result.cli.version ?? null };
  });
}

/** At least one tool, and every one verified. */
export function allToolsOk(summaries: readonly ToolSummary[]): boolean {
  return summaries.length > 0 && summaries.every((summary) => summary.outcome === "ok");
}

/** The ways to start working, in a fixed order whatever the order of the selection. */
export function launchOptionsFor(selectedTools: readonly ToolKind[]): LaunchOptionId[] {
  const options: LaunchOptionId[] = [];
  if (selectedTools.includes("codex")) options.push("codex-client", "codex-cli");
  if (selectedTools.includes("claude-code")) options.push("claude-code");
  return options;
}

const DEFAULT_COMMANDS: Record<ToolKind, string> = { codex: "codex", "claude-code": "claude" };

/** The command that starts a tool: its configured program name, else the usual one. */
export function launchCommandFor(tool: ToolKind, config: AppConfig | null): string {
  const binary = config?.tools.find((entry) => entry.id === tool)?.binary?.trim() ?? "";
  return binary !== "" ? binary : DEFAULT_COMMANDS[tool];
}

/** The key part of a launch option's texts. */
export const launchOptionKey: Record<LaunchOptionId, string> = {
  "codex-client": "codexClient",
  "codex-cli": "codexCli",
  "claude-code": "claudeCode",
};

/** The tool whose command a launch option shows (none for the client, which opens a page). */
export const launchOptionTool: Record<LaunchOptionId, ToolKind | null> = {
  "codex-client": null,
  "codex-cli": "codex",
  "claude-code": "claude-code",
};
