import type { CheckId, CheckResult, CheckStatus, EnvSnapshot, FixAction } from "../bridge/types";

const PASS_CODE: Record<CheckId, string> = {
  os: "os.ok",
  windows_terminal: "windows_terminal.ok",
  node: "node.ok",
  npm: "npm.ok",
  codex: "tool.ok",
  claude_code: "tool.ok",
  cc_switch: "cc_switch.ok",
  codex_app: "codex_app.ok",
  env_vars: "env_vars.clean",
  network_npm: "network.ok",
  network_gateway: "network.ok",
  network_github: "network.ok",
};

export const ALL_CHECK_IDS = Object.keys(PASS_CODE) as CheckId[];

export function checkResult(
  id: CheckId,
  status: CheckStatus = "pass",
  code: string = PASS_CODE[id],
  extra: { params?: Record<string, string>; details?: string[]; fixes?: FixAction[]; durationMs?: number } = {},
): CheckResult {
  return { id, status, code, params: extra.params ?? {}, details: extra.details ?? [], fixes: extra.fixes ?? [], durationMs: extra.durationMs ?? 120 };
}

/** A snapshot of all twelve checks passing, with the given results put in their places. */
export function snapshotWith(...replacements: CheckResult[]): EnvSnapshot {
  const checks = ALL_CHECK_IDS.map((id) => replacements.find((result) => result.id === id) ?? checkResult(id));
  const rank = { skipped: 0, pass: 1, warn: 2, fail: 3 } as const;
  const overall = checks.reduce<CheckStatus>((worst, check) => (rank[check.status] > rank[worst] ? check.status : worst), "skipped");
  return {
    os: { platform: "windows", version: "10.0.22631", build: 22631, arch: "x86_64", shell: "cmd.exe", homeDir: "C:\\Users\\u", isAdmin: false },
    tools: [],
    envVars: [],
    checks,
    overall,
    generatedAt: "2025-03-04T05:06:07Z",
  };
}

export const NODE_MISSING = checkResult("node", "fail", "node.missing", {
  params: { minVersion: "18.0.0", recommended: "22" },
  fixes: [
    { kind: "install", tool: "node" },
    { kind: "open_url", url: "https://nodejs.org/en/download", labelCode: "node_download" },
  ],
});

export const INTERNAL_ERROR = (id: CheckId) => checkResult(id, "fail", "check.internal_error", { fixes: [{ kind: "rerun" }] });

/** Freezes a record and everything inside it, so that any change made by the page throws. */
export function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === "object") {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}
