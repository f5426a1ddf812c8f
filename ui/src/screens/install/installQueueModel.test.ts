import { describe, expect, it } from "vitest";
import type { AppConfig, DownloadResult, InstallPlan, InstallerRelease, JobDone, ToolKind } from "../../bridge/types";
import { checkResult, NODE_MISSING, snapshotWith } from "../../test/checkFixtures";
import {
  allHandled,
  alternateRegistryId,
  chooseTargets,
  handledCount,
  initialQueueState,
  installQueueReducer,
  itemBadge,
  jobFailureText,
  navigationLocked,
  type InstallItem,
  type InstallItemPhase,
  type InstallQueueEvent,
  type InstallQueueState,
} from "./installQueueModel";

const ERROR = { code: "network", message: "down", params: {} };
const PLAN: InstallPlan = {
  target: "codex",
  program: "npm",
  args: ["install", "-g", "@x/codex"],
  env: {},
  displayCommand: "npm install -g @x/codex",
  registry: { id: "npmmirror", url: "https://mirror.example/", downloadPage: "" },
  requiresAdmin: false,
  explanationCode: "npm_global",
  downloadUrl: null,
  installerPath: null,
};
const RUN_PLAN: InstallPlan = { ...PLAN, target: "node", explanationCode: "node.msi", installerPath: "/d/node.msi" };
const RELEASE: InstallerRelease = {
  target: "node",
  version: "22.1.0",
  assetName: "node.msi",
  downloadUrl: "https://dist.example/node.msi",
  sha256: "ab",
  source: "official",
  requiresAdmin: true,
};
const DOWNLOAD: DownloadResult = { path: "/d/node.msi", bytes: 10, sha256: "ab", verified: true };
const done = (fields: Partial<JobDone> = {}): JobDone => ({
  jobId: "j1",
  success: true,
  exitCode: 0,
  durationMs: 1000,
  cancelled: false,
  timedOut: false,
  ...fields,
});
const failedWith = (fields: Partial<Extract<InstallItemPhase, { phase: "failed" }>>): InstallItemPhase => ({
  phase: "failed",
  stage: "plan",
  error: null,
  done: null,
  plan: null,
  release: null,
  download: null,
  jobId: null,
  ...fields,
});

function stateAt(step: InstallItemPhase, target: InstallItem["target"] = "codex"): InstallQueueState {
  const state = initialQueueState([target], []);
  state.items[target] = { ...state.items[target]!, step };
  return state;
}
const phaseAfter = (step: InstallItemPhase, event: InstallQueueEvent) => installQueueReducer(stateAt(step), event).items.codex!.step;

describe("installQueueReducer", () => {
  // Each event from a phase it takes, and from one it leaves alone.
  const cases: Array<[string, InstallItemPhase, InstallQueueEvent, InstallItemPhase | "same"]> = [
    ["plan_start", { phase: "idle" }, { type: "plan_start", target: "codex" }, { phase: "planning" }],
    ["plan_ok", { phase: "planning" }, { type: "plan_ok", target: "codex", plan: PLAN }, { phase: "confirm", plan: PLAN }],
    ["plan_failed", { phase: "planning" }, { type: "plan_failed", target: "codex", error: ERROR }, failedWith({ error: ERROR })],
    ["run_start", { phase: "confirm", plan: PLAN }, { type: "run_start", target: "codex" }, { phase: "starting", plan: PLAN }],
    ["run_start from a failed plan", failedWith({ stage: "run", plan: PLAN }), { type: "run_start", target: "codex" }, { phase: "starting", plan: PLAN }],
    ["run_start with no plan", { phase: "idle" }, { type: "run_start", target: "codex" }, "same"],
    [
      "run_start with a run plan",
      { phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: RUN_PLAN },
      { type: "run_start", target: "codex" },
      { phase: "starting", plan: RUN_PLAN, file: { release: RELEASE, download: DOWNLOAD } },
    ],
    [
      "run_ok",
      { phase: "starting", plan: PLAN },
      { type: "run_ok", target: "codex", job: { jobId: "j1", target: "codex" } },
      { phase: "running", plan: PLAN, jobId: "j1", cancelling: false },
    ],
    ["run_ok without a plan", { phase: "planning" }, { type: "run_ok", target: "codex", job: { jobId: "j1", target: "codex" } }, "same"],
    ["run_failed keeps the plan", { phase: "starting", plan: PLAN }, { type: "run_failed", target: "codex", error: ERROR }, failedWith({ stage: "start", error: ERROR, plan: PLAN })],
    [
      "cancel_requested",
      { phase: "running", plan: PLAN, jobId: "j1", cancelling: false },
      { type: "cancel_requested", target: "codex" },
      { phase: "running", plan: PLAN, jobId: "j1", cancelling: true },
    ],
    ["cancel_requested when not running", { phase: "confirm", plan: PLAN }, { type: "cancel_requested", target: "codex" }, "same"],
    ["release_start", { phase: "idle" }, { type: "release_start", target: "codex" }, { phase: "fetching_release" }],
    ["release_ok", { phase: "fetching_release" }, { type: "release_ok", target: "codex", release: RELEASE }, { phase: "release", release: RELEASE }],
    ["release_failed", { phase: "fetching_release" }, { type: "release_failed", target: "codex", error: ERROR }, failedWith({ stage: "release", error: ERROR })],
    [
      "download_start",
      { phase: "release", release: RELEASE },
      { type: "download_start", target: "codex", jobId: "d1" },
      { phase: "downloading", release: RELEASE, jobId: "d1", cancelling: false },
    ],
    ["download_start without a release", { phase: "idle" }, { type: "download_start", target: "codex", jobId: "d1" }, "same"],
    [
      "download_ok",
      { phase: "downloading", release: RELEASE, jobId: "d1", cancelling: false },
      { type: "download_ok", target: "codex", download: DOWNLOAD },
      { phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: null },
    ],
    ["download_ok without a release", { phase: "planning" }, { type: "download_ok", target: "codex", download: DOWNLOAD }, "same"],
    [
      "download_failed keeps the release",
      { phase: "downloading", release: RELEASE, jobId: "d1", cancelling: false },
      { type: "download_failed", target: "codex", error: ERROR },
      failedWith({ stage: "download", error: ERROR, release: RELEASE }),
    ],
    [
      "download_cancel_requested",
      { phase: "downloading", release: RELEASE, jobId: "d1", cancelling: false },
      { type: "download_cancel_requested", target: "codex" },
      { phase: "downloading", release: RELEASE, jobId: "d1", cancelling: true },
    ],
    ["download_cancel_requested when not downloading", { phase: "release", release: RELEASE }, { type: "download_cancel_requested", target: "codex" }, "same"],
    [
      "download_failed after a cancel is the cancelled state, without an error",
      { phase: "downloading", release: RELEASE, jobId: "d1", cancelling: true },
      { type: "download_failed", target: "codex", error: ERROR },
      failedWith({ stage: "download", error: null, release: RELEASE }),
    ],
    [
      "run_plan_start",
      { phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: null },
      { type: "run_plan_start", target: "codex" },
      { phase: "run_planning", release: RELEASE, download: DOWNLOAD },
    ],
    ["run_plan_start without a download", { phase: "release", release: RELEASE }, { type: "run_plan_start", target: "codex" }, "same"],
    [
      "run_plan_ok",
      { phase: "run_planning", release: RELEASE, download: DOWNLOAD },
      { type: "run_plan_ok", target: "codex", plan: RUN_PLAN },
      { phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: RUN_PLAN },
    ],
    [
      "run_plan_failed keeps release and download",
      { phase: "run_planning", release: RELEASE, download: DOWNLOAD },
      { type: "run_plan_failed", target: "codex", error: ERROR },
      failedWith({ stage: "run_plan", error: ERROR, release: RELEASE, download: DOWNLOAD }),
    ],
    ["skip", { phase: "confirm", plan: PLAN }, { type: "skip", target: "codex" }, { phase: "skipped" }],
    ["unskip", { phase: "skipped" }, { type: "unskip", target: "codex" }, { phase: "idle" }],
    [
      "job_done ends the running item",
      { phase: "running", plan: PLAN, jobId: "j1", cancelling: false },
      { type: "job_done", done: done() },
      { phase: "done", jobId: "j1" },
    ],
    [
      "a cancelled job fails even with a clean exit",
      { phase: "running", plan: PLAN, jobId: "j1", cancelling: true },
      { type: "job_done", done: done({ cancelled: true }) },
      failedWith({ stage: "run", done: done({ cancelled: true }), plan: PLAN, jobId: "j1" }),
    ],
    ["job_done of another job", { phase: "running", plan: PLAN, jobId: "j2", cancelling: false }, { type: "job_done", done: done() }, "same"],
  ];

  it.each(cases)("%s", (_name, from, event, to) => {
    expect(phaseAfter(from, event)).toEqual(to === "same" ? from : to);
  });

  it("leaves the state as it is for a target without an item", () => {
    const state = stateAt({ phase: "idle" });
    expect(installQueueReducer(state, { type: "plan_start", target: "node" })).toBe(state);
  });

  it("applies an end that came before start_install's answer when the answer arrives", () => {
    let state = stateAt({ phase: "starting", plan: PLAN });
    state = installQueueReducer(state, { type: "job_output", output: { jobId: "j1", stream: "stdout", line: "added 1 package" } });
    state = installQueueReducer(state, { type: "job_done", done: done({ success: false, exitCode: 1 }) });
    expect(state.items.codex!.step.phase).toBe("starting");
    state = installQueueReducer(state, { type: "run_ok", target: "codex", job: { jobId: "j1", target: "codex" } });
    expect(state.items.codex!.step).toMatchObject({ phase: "failed", stage: "run", jobId: "j1", plan: PLAN });
    expect(state.jobs.j1).toEqual({ lines: [{ stream: "stdout", line: "added 1 package" }], done: done({ success: false, exitCode: 1 }) });
  });

  // From the look-up through the verified download and its run plan to a run that fails in each
  // way: the failed step still holds the downloaded file and what its check found.
  describe("a failed installer run keeps the downloaded file", () => {
    const node = (event: Record<string, unknown>) => ({ target: "node", ...event }) as InstallQueueEvent;
    const job = { jobId: "j1", target: "node" as const };
    const downloaded: InstallQueueEvent[] = [
      node({ type: "release_start" }),
      node({ type: "release_ok", release: RELEASE }),
      node({ type: "download_start", jobId: "d1" }),
      node({ type: "download_ok", download: DOWNLOAD }),
      node({ type: "run_plan_start" }),
      node({ type: "run_plan_ok", plan: RUN_PLAN }),
      node({ type: "run_start" }),
    ];
    const refused = node({ type: "run_failed", error: ERROR });
    const end = done({ success: false, exitCode: 1603 });
    const ended: InstallQueueEvent = { type: "job_done", done: end };
    const kept = { plan: RUN_PLAN, release: RELEASE, download: DOWNLOAD };
    it.each<[string, InstallQueueEvent[], Partial<Extract<InstallItemPhase, { phase: "failed" }>>]>([
      ["start refused", [refused], { stage: "start", error: ERROR }],
      ["job ended badly", [node({ type: "run_ok", job }), ended], { stage: "run", done: end, jobId: "j1" }],
      ["job ended before start_install answered", [ended, node({ type: "run_ok", job })], { stage: "run", done: end, jobId: "j1" }],
      ["run again after a failed run, refused again", [node({ type: "run_ok", job }), ended, node({ type: "run_start" }), refused], { stage: "start", error: ERROR }],
    ])("%s", (_name, tail, fields) => {
      const state = [...downloaded, ...tail].reduce(installQueueReducer, initialQueueState(["node"], []));
      expect(state.items.node!.step).toEqual(failedWith({ ...kept, ...fields }));
    });
  });

  it("re-check: a pass ends any phase but skipped and done; a failure keeps the phase", () => {
    const pass = checkResult("codex");
    const missing = checkResult("codex", "fail", "tool.missing");
    expect(phaseAfter({ phase: "confirm", plan: PLAN }, { type: "recheck_ok", target: "codex", result: pass })).toEqual({ phase: "done", jobId: null });
    expect(phaseAfter({ phase: "skipped" }, { type: "recheck_ok", target: "codex", result: pass })).toEqual({ phase: "skipped" });
    expect(phaseAfter({ phase: "done", jobId: "j1" }, { type: "recheck_ok", target: "codex", result: pass })).toEqual({ phase: "done", jobId: "j1" });
    expect(phaseAfter({ phase: "idle" }, { type: "recheck_ok", target: "codex", result: missing })).toEqual({ phase: "idle" });

    let state = installQueueReducer(stateAt({ phase: "idle" }), { type: "recheck_start", target: "codex" });
    expect(state.items.codex!.recheck.status).toBe("running");
    state = installQueueReducer(state, { type: "recheck_failed", target: "codex", error: ERROR });
    expect(state.items.codex!.recheck).toEqual({ status: "failed", result: null, error: ERROR });
    state = installQueueReducer(state, { type: "unskip", target: "codex" });
    expect(state.items.codex!.recheck.status).toBe("idle");
  });

  it("keeps every output line and the last progress of each download", () => {
    let state = initialQueueState([], []);
    for (const line of ["a", "b"]) state = installQueueReducer(state, { type: "job_output", output: { jobId: "j9", stream: "stderr", line } });
    state = installQueueReducer(state, { type: "download_progress", progress: { jobId: "d1", downloaded: 5, total: null } });
    state = installQueueReducer(state, { type: "download_progress", progress: { jobId: "d1", downloaded: 9, total: 20 } });
    expect(state.jobs.j9!.lines.map((line) => line.line)).toEqual(["a", "b"]);
    expect(state.downloads).toEqual({ d1: { downloaded: 9, total: 20 } });
  });
});

describe("derived values", () => {
  const item = (step: InstallItemPhase, recheck: InstallItem["recheck"]["status"] = "idle"): InstallItem => ({
    target: "codex",
    step,
    recheck: { status: recheck, result: null, error: null },
  });

  it.each<[InstallItem, string, string]>([
    [item({ phase: "idle" }), "pending", "state.idle"],
    [item({ phase: "idle" }, "running"), "running", "state.rechecking"],
    [item({ phase: "skipped" }), "skipped", "state.skipped"],
    [item({ phase: "done", jobId: null }), "pass", "state.done"],
    [item(failedWith({})), "fail", "state.failed"],
    [item({ phase: "confirm", plan: PLAN }), "pending", "state.confirm"],
    [item({ phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: null }), "pending", "state.downloaded"],
    [item({ phase: "running", plan: PLAN, jobId: "j", cancelling: false }), "running", "state.running"],
    [item({ phase: "running", plan: PLAN, jobId: "j", cancelling: true }), "running", "state.cancelling"],
    [item({ phase: "run_planning", release: RELEASE, download: DOWNLOAD }), "running", "state.run_planning"],
  ])("badge of %#", (it_, status, key) => {
    expect(itemBadge(it_)).toEqual({ status, key });
  });

  it("locks navigation only while starting, running or downloading", () => {
    const locking: InstallItemPhase[] = [
      { phase: "starting", plan: PLAN },
      { phase: "running", plan: PLAN, jobId: "j", cancelling: false },
      { phase: "downloading", release: RELEASE, jobId: "d", cancelling: false },
    ];
    const free: InstallItemPhase[] = [{ phase: "planning" }, { phase: "fetching_release" }, { phase: "run_planning", release: RELEASE, download: DOWNLOAD }];
    for (const step of locking) expect(navigationLocked(stateAt(step))).toBe(true);
    for (const step of free) expect(navigationLocked(stateAt(step))).toBe(false);
  });

  it("counts handled targets; no targets are all handled", () => {
    const state = initialQueueState(["node", "codex", "cc-switch"], ["cc-switch"]);
    state.items.node = { ...state.items.node!, step: { phase: "done", jobId: null } };
    expect(handledCount(state, ["node", "codex", "cc-switch"])).toBe(2);
    expect(allHandled(state, ["node", "codex", "cc-switch"])).toBe(false);
    expect(allHandled(state, ["node", "cc-switch", "codex-app"])).toBe(true);
    expect(allHandled(initialQueueState([], []), [])).toBe(true);
  });
});

describe("chooseTargets", () => {
  const CODEX_MISSING = checkResult("codex", "fail", "tool.missing", { fixes: [{ kind: "install", tool: "codex" }] });
  const NODE_OLD = checkResult("node", "fail", "node.too_old", { fixes: [{ kind: "install", tool: "node" }] });

  it.each<[string, Parameters<typeof chooseTargets>, string[]]>([
    ["an npm tool only when selected", [snapshotWith(NODE_OLD, CODEX_MISSING), ["claude-code"], []], ["node"]],
    ["a requested one whatever the selection", [snapshotWith(NODE_OLD, CODEX_MISSING), ["claude-code"], ["codex"]], ["node", "codex"]],
    ["npm missing means node", [snapshotWith(checkResult("npm", "fail", "npm.missing")), ["codex"], []], ["node"]],
    ["install fixes of a failing result", [snapshotWith(checkResult("node", "fail", "node.broken", { fixes: [{ kind: "install", tool: "node" }] })), [], []], ["node"]],
    ["no fixes of a skipped result", [snapshotWith(checkResult("codex_app", "skipped", "codex_app.x", { fixes: [{ kind: "install", tool: "codex-app" }] })), [], []], []],
    ["installers in order", [snapshotWith(checkResult("codex_app", "warn", "codex_app.missing"), checkResult("cc_switch", "warn", "cc_switch.data_only"), NODE_MISSING), ["codex"], []], ["node", "cc-switch", "codex-app"]],
    ["nothing without a snapshot or request", [null, ["codex", "claude-code"] as ToolKind[], []], []],
  ])("%s", (_name, args, expected) => {
    expect(chooseTargets(...args)).toEqual(expected);
  });
});

describe("texts chosen from values", () => {
  it.each<[string, "npm" | "installer", JobDone | null, string, Record<string, number>?]>([
    ["no end", "npm", null, "npm.startFailed"],
    ["cancelled before timed out", "npm", done({ cancelled: true, timedOut: true, success: false }), "npm.cancelled"],
    ["899,999 ms is 15 min", "npm", done({ timedOut: true, success: false, durationMs: 899_999 }), "npm.timedOut", { minutes: 15 }],
    ["20,000 ms is at least 1 min", "installer", done({ timedOut: true, success: false, durationMs: 20_000 }), "installer.timedOut", { minutes: 1 }],
    ["no exit code", "installer", done({ success: false, exitCode: null }), "installer.failedNoCode"],
    ["exit code", "npm", done({ success: false, exitCode: 1 }), "npm.failedHint", { code: 1 }],
  ])("jobFailureText: %s", (_name, kind, end, key, params) => {
    expect(jobFailureText(kind, end)).toEqual(params ? { key, params } : { key });
  });

  const config = (...ids: string[]) => ({ mirrors: { npmRegistries: ids.map((id) => ({ id, url: "", downloadPage: "" })) } }) as unknown as AppConfig;
  it.each<[string, InstallPlan | null, AppConfig | null, string | null]>([
    ["another registry configured", PLAN, config("official", "npmmirror"), "npmmirror"],
    ["only the failed one", PLAN, config("npmmirror"), null],
    ["a plan without a registry", { ...PLAN, registry: null }, config("official", "npmmirror"), null],
    ["no settings", PLAN, null, null],
  ])("alternateRegistryId: %s", (_name, plan, settings, expected) => {
    expect(alternateRegistryId(plan, settings)).toBe(expected);
  });
});
