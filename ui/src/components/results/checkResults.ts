import type { CheckId, CheckResult, CheckStatus, EnvSnapshot, ToolKind } from "../../bridge/types";
import { lookup, lookupOr, type Translate } from "../../i18n";
import { keyFor } from "../../i18n/keys";

/** The checks that stand for one tool each; only they follow the tool choice. */
export const TOOL_OF_CHECK: Partial<Record<CheckId, ToolKind>> = { codex: "codex", claude_code: "claude-code" };

const STATUS_RANK: Record<CheckStatus, number> = { skipped: 0, pass: 1, warn: 2, fail: 3 };

/** The worst status of the results; skipped results count for nothing. */
export function worstStatus(results: readonly Pick<CheckResult, "status">[]): CheckStatus {
  let worst: CheckStatus = "skipped";
  for (const { status } of results) {
    if (status !== "skipped" && STATUS_RANK[status] > STATUS_RANK[worst]) worst = status;
  }
  return worst;
}

/** A single re-run folded into the stored snapshot; `overall` counts hidden rows too. */
export function mergeCheckResult(snapshot: EnvSnapshot | null, result: CheckResult): EnvSnapshot | null {
  if (!snapshot) return null;
  const replaced = snapshot.checks.some((check) => check.id === result.id);
  const checks = replaced
    ? snapshot.checks.map((check) => (check.id === result.id ? result : check))
    : [...snapshot.checks, result];
  return { ...snapshot, checks, overall: worstStatus(checks) };
}

/** The row text: the result's code as a key of the checks texts, the tool's name filled in. */
export function checkResultText(t: Translate, result: CheckResult): string {
  const params: Record<string, string> = { ...result.params };
  const tool = params.tool ?? TOOL_OF_CHECK[result.id];
  // The back end may send a display name ("Codex CLI"); that has no text of its own and stays.
  if (tool !== undefined) params.tool = lookupOr(t, keyFor.tool(tool), {}, tool);
  const unknown = lookup(t, "checks:screen.unknownCode", { code: result.code });
  return lookupOr(t, keyFor.checkResult(result.code), params, unknown);
}
