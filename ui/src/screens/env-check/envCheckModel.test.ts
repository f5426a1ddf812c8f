import { describe, expect, it } from "vitest";
import type { CheckId, Platform, ToolKind } from "../../bridge/types";
import { INTERNAL_ERROR, NODE_MISSING, checkResult, snapshotWith } from "../../test/checkFixtures";
import {
  envCheckReducer,
  initialEnvCheckState,
  nextStepGate,
  summarizeChecks,
  visibleCheckIds,
  type EnvCheckState,
} from "./envCheckModel";

describe("visibleCheckIds", () => {
  it.each<[ToolKind[], Platform | null, CheckId[]]>([
    [["claude-code"], "windows", ["os", "windows_terminal", "node", "npm", "claude_code", "cc_switch", "codex_app", "env_vars", "network_npm", "network_gateway", "network_github"]],
    [["codex"], "macos", ["os", "node", "npm", "codex", "cc_switch", "codex_app", "env_vars", "network_npm", "network_gateway", "network_github"]],
    [[], null, ["os", "windows_terminal", "node", "npm", "cc_switch", "codex_app", "env_vars", "network_npm", "network_gateway", "network_github"]],
  ])("tools %j on %s", (tools, platform, expected) => expect(visibleCheckIds(tools, platform)).toEqual(expected));
});

const done = (...results: ReturnType<typeof checkResult>[]): EnvCheckState =>
  envCheckReducer(envCheckReducer(initialEnvCheckState, { type: "start_all" }), { type: "all_done", snapshot: snapshotWith(...results) });

describe("summary and gate", () => {
  const claudeOnly = visibleCheckIds(["claude-code"], "windows");

  it("counts only the visible rows", () => {
    const state = done(checkResult("codex", "fail", "tool.missing"), checkResult("network_github", "warn", "network.unreachable"));
    expect(summarizeChecks(state.results, claudeOnly)).toEqual({ total: 11, done: 11, pass: 10, warn: 1, fail: 0, skipped: 0, overall: "warn" });
  });

  it.each([
    ["warnings only let the user on", [checkResult("codex_app", "warn", "codex_app.missing")], false, { canProceed: true, offerContinueAnyway: false }],
    ["a failure in a hidden row does not block", [checkResult("codex", "fail", "tool.missing", { fixes: [] })], false, { canProceed: true, offerContinueAnyway: false }],
    ["an installable failure offers continue anyway", [NODE_MISSING, checkResult("os", "warn", "os.unknown")], false, { canProceed: false, offerContinueAnyway: true }],
    ["the tick opens the gate", [NODE_MISSING], true, { canProceed: true, offerContinueAnyway: true }],
    ["a failure with only a rerun fix blocks", [NODE_MISSING, INTERNAL_ERROR("npm")], true, { canProceed: false, offerContinueAnyway: false }],
    [
      "a failure with instructions only blocks",
      [checkResult("env_vars", "fail", "env_vars.conflicts", { fixes: [{ kind: "instructions", code: "checks:env_vars.instructions.windows", params: {} }] })],
      true,
      { canProceed: false, offerContinueAnyway: false },
    ],
  ])("%s", (_name, results, acknowledged, expected) => {
    const state = envCheckReducer(done(...results), { type: "acknowledge", value: acknowledged });
    expect(nextStepGate(state, claudeOnly)).toEqual(expected);
  });

  it("stays closed while running, idle or while a row re-runs", () => {
    expect(nextStepGate(initialEnvCheckState, claudeOnly).canProceed).toBe(false);
    expect(nextStepGate(envCheckReducer(initialEnvCheckState, { type: "start_all" }), claudeOnly).canProceed).toBe(false);
    expect(nextStepGate(envCheckReducer(done(), { type: "rerun_start", id: "os" }), claudeOnly).canProceed).toBe(false);
  });
});

describe("envCheckReducer", () => {
  it("the snapshot replaces results that came by event; a new run empties rows, errors and the tick", () => {
    let state = envCheckReducer(initialEnvCheckState, { type: "start_all" });
    state = envCheckReducer(state, { type: "result", result: NODE_MISSING });
    expect(state.results.node).toBe(NODE_MISSING);
    state = envCheckReducer(state, { type: "all_done", snapshot: snapshotWith() });
    expect(state.results.node?.status).toBe("pass");
    state = envCheckReducer(state, { type: "rerun_start", id: "npm" });
    state = envCheckReducer(state, { type: "rerun_start", id: "npm" });
    expect(state.rerunning).toEqual(["npm"]);
    state = envCheckReducer(state, { type: "rerun_failed", id: "npm", error: { code: "other", message: "x", params: {} } });
    state = envCheckReducer(state, { type: "acknowledge", value: true });
    expect([state.rerunning, Object.keys(state.rowErrors), state.results.npm?.status]).toEqual([[], ["npm"], "pass"]);
    state = envCheckReducer(state, { type: "start_all" });
    expect(state).toEqual({ ...initialEnvCheckState, phase: "running" });
  });
});
