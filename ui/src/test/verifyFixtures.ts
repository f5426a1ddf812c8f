import type { Diagnosis, Severity, ToolKind, VerifyResult } from "../bridge/types";

/** A tool's verification: passed or not, with the version its program printed (if any). */
export function verifyResult(tool: ToolKind, ok: boolean, version: string | null = null): VerifyResult {
  return {
    tool,
    cli: { ok, version, path: null, outputTail: null, errorClass: ok ? null : "command_not_found" },
    gateway: null,
    runningTerminals: [],
    ok,
    diagnoses: [],
  };
}

/** A verification that worked, with the parts a test cares about changed by `extra`. */
export function verifyResultWith(tool: ToolKind, extra: Partial<VerifyResult> = {}): VerifyResult {
  const base = verifyResult(tool, true, "1.2.3");
  return { ...base, cli: { ...base.cli, path: `/opt/bin/${tool}` }, ...extra };
}

/** A diagnosis with the parts a test cares about; the rest as the rules would send it. */
export function diagnosis(ruleId: string, code: string, severity: Severity, extra: Partial<Diagnosis> = {}): Diagnosis {
  return { ruleId, severity, code, params: {}, actions: [], checklist: [], ...extra };
}

export const FAULT_A = diagnosis("A", "auth.key_checklist", "blocking", {
  params: { status: "401", tool: "codex" },
  actions: [{ kind: "go_to_step", step: "configure" }],
  checklist: ["whitespace", "provider_selected", "key_valid"],
});
export const FAULT_C = diagnosis("C", "session.restart_terminal", "warning", {
  params: { tool: "codex" },
  actions: [{ kind: "rerun" }],
  checklist: ["close_all_terminals", "close_ide_terminals", "reopen_and_retry"],
});
export const FAULT_E = diagnosis("E", "path.not_refreshed", "blocking", {
  params: { binary: "claude", dir: "", tool: "claude-code" },
  actions: [{ kind: "go_to_step", step: "install" }, { kind: "rerun" }],
  checklist: ["restart_terminal", "check_npm_prefix_on_path", "reinstall"],
});
export const FAULT_NET = diagnosis("NET", "network.unreachable", "blocking", {
  params: { target: "gateway" },
  actions: [{ kind: "rerun" }],
  checklist: ["check_vpn_proxy", "try_mirror", "retry"],
});
