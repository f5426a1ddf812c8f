import type { ErrorRecord } from "../../bridge/errors";
import type { CheckId, CheckResult, CheckStatus, EnvSnapshot, FixAction, Platform, ToolKind } from "../../bridge/types";
import { TOOL_OF_CHECK, worstStatus } from "../../components/results/checkResults";

/** The order of the rows: every check the back end runs. */
export const checkDisplayOrder: readonly CheckId[] = [
  "os",
  "windows_terminal",
  "node",
  "npm",
  "codex",
  "claude_code",
  "cc_switch",
  "codex_app",
  "env_vars",
  "network_npm",
  "network_gateway",
  "network_github",
];

export type EnvCheckPhase = "idle" | "running" | "done" | "error";
export type CheckRowStatus = CheckStatus | "running" | "pending";
export type CheckResults = Partial<Record<CheckId, CheckResult>>;

export interface EnvCheckState {
  phase: EnvCheckPhase;
  results: CheckResults;
  rerunning: CheckId[];
  rowErrors: Partial<Record<CheckId, ErrorRecord>>;
  error: ErrorRecord | null;
  acknowledged: boolean;
}

export type EnvCheckEvent =
  | { type: "start_all" }
  | { type: "result"; result: CheckResult }
  | { type: "all_done"; snapshot: EnvSnapshot }
  | { type: "all_failed"; error: ErrorRecord }
  | { type: "rerun_start"; id: CheckId }
  | { type: "rerun_done"; result: CheckResult }
  | { type: "rerun_failed"; id: CheckId; error: ErrorRecord }
  | { type: "acknowledge"; value: boolean };

export const initialEnvCheckState: EnvCheckState = {
  phase: "idle",
  results: {},
  rerunning: [],
  rowErrors: {},
  error: null,
  acknowledged: false,
};

function withoutKey<T extends object>(record: T, key: keyof T): T {
  if (!(key in record)) return record;
  const copy = { ...record };
  delete copy[key];
  return copy;
}

export function envCheckReducer(state: EnvCheckState, event: EnvCheckEvent): EnvCheckState {
  switch (event.type) {
    case "start_all":
      return { ...state, phase: "running", results: {}, rerunning: [], rowErrors: {}, error: null, acknowledged: false };
    case "result":
      return { ...state, results: { ...state.results, [event.result.id]: event.result } };
    case "all_done": {
      // Results that arrived by event give way to the snapshot's, all at once.
      const results: CheckResults = {};
      for (const check of event.snapshot.checks) results[check.id] = check;
      return { ...state, phase: "done", results, error: null };
    }
    case "all_failed":
      return { ...state, phase: "error", error: event.error };
    case "rerun_start":
      return {
        ...state,
        rerunning: state.rerunning.includes(event.id) ? state.rerunning : [...state.rerunning, event.id],
        rowErrors: withoutKey(state.rowErrors, event.id),
      };
    case "rerun_done":
      return {
        ...state,
        rerunning: state.rerunning.filter((id) => id !== event.result.id),
        results: { ...state.results, [event.result.id]: event.result },
      };
    case "rerun_failed":
      return {
        ...state,
        rerunning: state.rerunning.filter((id) => id !== event.id),
        rowErrors: { ...state.rowErrors, [event.id]: event.error },
      };
    case "acknowledge":
      return { ...state, acknowledged: event.value };
    default:
      return state;
  }
}

/** The rows shown for the tool choice and platform; the back end runs all checks regardless. */
export function visibleCheckIds(selectedTools: readonly ToolKind[], platform: Platform | null): CheckId[] {
  return checkDisplayOrder.filter((id) => {
    const tool = TOOL_OF_CHECK[id];
    if (tool !== undefined) return selectedTools.includes(tool);
    // Until the application information is loaded the platform is unknown and the row stays.
    if (id === "windows_terminal") return platform === null || platform === "windows";
    return true;
  });
}

export function checkRowStatus(state: EnvCheckState, id: CheckId): CheckRowStatus {
  if (state.rerunning.includes(id)) return "running";
  const result = state.results[id];
  if (result) return result.status;
  return state.phase === "running" ? "running" : "pending";
}

export interface CheckSummaryCounts {
  total: number;
  done: number;
  pass: number;
  warn: number;
  fail: number;
  skipped: number;
  overall: CheckStatus;
}

function visibleResults(results: CheckResults, visible: readonly CheckId[]): CheckResult[] {
  return visible.map((id) => results[id]).filter((result): result is CheckResult => result !== undefined);
}

export function summarizeChecks(results: CheckResults, visible: readonly CheckId[]): CheckSummaryCounts {
  const shown = visibleResults(results, visible);
  const count = (status: CheckStatus) => shown.filter((result) => result.status === status).length;
  return {
    total: visible.length,
    done: shown.length,
    pass: count("pass"),
    warn: count("warn"),
    fail: count("fail"),
    skipped: count("skipped"),
    overall: worstStatus(shown),
  };
}

/** Fix kinds after which the next step can mend a blocked row; the others leave the row blocked. */
const UNBLOCKING_FIXES = new Set<FixAction["kind"]>(["install", "open_url", "repair_path", "clean_env_vars"]);

export interface NextStepGate {
  canProceed: boolean;
  offerContinueAnyway: boolean;
}

export function nextStepGate(state: EnvCheckState, visible: readonly CheckId[]): NextStepGate {
  if (state.phase !== "done" || state.rerunning.length > 0) return { canProceed: false, offerContinueAnyway: false };
  const shown = visibleResults(state.results, visible);
  if (worstStatus(shown) !== "fail") return { canProceed: true, offerContinueAnyway: false };
  const offerContinueAnyway = shown
    .filter((result) => result.status === "fail")
    .every((result) => result.fixes.some((fix) => UNBLOCKING_FIXES.has(fix.kind)));
  return { canProceed: offerContinueAnyway && state.acknowledged, offerContinueAnyway };
}
