import type {
  AppConfig,
  CheckId,
  CheckResult,
  DownloadProgress,
  DownloadResult,
  EnvSnapshot,
  InstallJob,
  InstallPlan,
  InstallTarget,
  InstallerRelease,
  JobDone,
  JobOutput,
  JobStream,
  ToolKind,
} from "../../bridge/types";
import type { ErrorRecord } from "../../bridge/errors";
import type { BadgeStatus } from "../../components/StatusBadge";

export const installTargetOrder: readonly InstallTarget[] = ["node", "codex", "claude-code", "cc-switch", "codex-app"];

export type InstallKind = "npm" | "installer";

export const installKind = (target: InstallTarget): InstallKind =>
  target === "codex" || target === "claude-code" ? "npm" : "installer";

/** The targets whose verified download is followed at once by the command that runs it. */
export const runsDownloadedInstaller = (target: InstallTarget): boolean => target === "node" || target === "codex-app";

export const recheckIdOf: Record<InstallTarget, CheckId> = {
  node: "node",
  codex: "codex",
  "claude-code": "claude_code",
  "cc-switch": "cc_switch",
  "codex-app": "codex_app",
};

export type FailedStage = "plan" | "start" | "run" | "release" | "download" | "run_plan";

/**
 * The downloaded installer a run plan runs, carried through the run so that a run that fails still
 * knows the file and whether it was verified.
 */
export interface InstallerFile {
  release: InstallerRelease;
  download: DownloadResult;
}

export type InstallItemPhase =
  | { phase: "idle" }
  | { phase: "planning" }
  | { phase: "confirm"; plan: InstallPlan }
  | { phase: "starting"; plan: InstallPlan; file?: InstallerFile }
  | { phase: "running"; plan: InstallPlan; jobId: string; cancelling: boolean; file?: InstallerFile }
  | { phase: "done"; jobId: string | null }
  | {
      phase: "failed";
      stage: FailedStage;
      error: ErrorRecord | null;
      done: JobDone | null;
      plan: InstallPlan | null;
      release: InstallerRelease | null;
      download: DownloadResult | null;
      jobId: string | null;
    }
  | { phase: "skipped" }
  | { phase: "fetching_release" }
  | { phase: "release"; release: InstallerRelease }
  | { phase: "downloading"; release: InstallerRelease; jobId: string; cancelling: boolean }
  | { phase: "downloaded"; release: InstallerRelease; download: DownloadResult; runPlan: InstallPlan | null }
  | { phase: "run_planning"; release: InstallerRelease; download: DownloadResult };

export type PhaseName = InstallItemPhase["phase"];

export interface RecheckState {
  status: "idle" | "running" | "done" | "failed";
  result: CheckResult | null;
  error: ErrorRecord | null;
}

export interface InstallItem {
  target: InstallTarget;
  step: InstallItemPhase;
  recheck: RecheckState;
}

export interface JobLine {
  stream: JobStream;
  line: string;
}

export interface JobLog {
  lines: JobLine[];
  done: JobDone | null;
}

export interface InstallQueueState {
  items: Partial<Record<InstallTarget, InstallItem>>;
  jobs: Record<string, JobLog>;
  downloads: Record<string, { downloaded: number; total: number | null }>;
}

export type InstallQueueEvent =
  | { type: "plan_start"; target: InstallTarget }
  | { type: "plan_ok"; target: InstallTarget; plan: InstallPlan }
  | { type: "plan_failed"; target: InstallTarget; error: ErrorRecord }
  | { type: "run_start"; target: InstallTarget }
  | { type: "run_ok"; target: InstallTarget; job: InstallJob }
  | { type: "run_failed"; target: InstallTarget; error: ErrorRecord }
  | { type: "cancel_requested"; target: InstallTarget }
  | { type: "release_start"; target: InstallTarget }
  | { type: "release_ok"; target: InstallTarget; release: InstallerRelease }
  | { type: "release_failed"; target: InstallTarget; error: ErrorRecord }
  | { type: "download_start"; target: InstallTarget; jobId: string }
  | { type: "download_ok"; target: InstallTarget; download: DownloadResult }
  | { type: "download_failed"; target: InstallTarget; error: ErrorRecord }
  | { type: "download_cancel_requested"; target: InstallTarget }
  | { type: "run_plan_start"; target: InstallTarget }
  | { type: "run_plan_ok"; target: InstallTarget; plan: InstallPlan }
  | { type: "run_plan_failed"; target: InstallTarget; error: ErrorRecord }
  | { type: "recheck_start"; target: InstallTarget }
  | { type: "recheck_ok"; target: InstallTarget; result: CheckResult }
  | { type: "recheck_failed"; target: InstallTarget; error: ErrorRecord }
  | { type: "skip"; target: InstallTarget }
  | { type: "unskip"; target: InstallTarget }
  | { type: "job_output"; output: JobOutput }
  | { type: "job_done"; done: JobDone }
  | { type: "download_progress"; progress: DownloadProgress };

const idleRecheck: RecheckState = { status: "idle", result: null, error: null };

/**
 * The cards as the screen opens: an npm tool's plan is asked for at once, so its card is drawn
 * waiting for it from the first frame, not with a Prepare that goes as soon as it is drawn.
 */
export function initialQueueState(targets: readonly InstallTarget[], skipped: readonly InstallTarget[]): InstallQueueState {
  const items: InstallQueueState["items"] = {};
  for (const target of targets) {
    const step: InstallItemPhase = skipped.includes(target) ? { phase: "skipped" } : installKind(target) === "npm" ? { phase: "planning" } : { phase: "idle" };
    items[target] = { target, step, recheck: idleRecheck };
  }
  return { items, jobs: {}, downloads: {} };
}

/**
 * The npm plan a card waits for, as the program makes it from the configuration and the npm the
 * checks found (the first registry standing for the one it picks): drawn unseen, it keeps the room
 * the plan will take.
 */
export function expectedNpmPlan(target: InstallTarget, config: AppConfig | null, snapshot: EnvSnapshot | null): InstallPlan {
  const spec = config?.tools?.find((tool) => tool.id === target);
  const registry = config?.mirrors?.npmRegistries?.[0] ?? null;
  const program = snapshot?.checks.find((check) => check.id === "npm")?.params.path || "npm";
  const args = ["install", "-g", spec?.npmPackage ?? target, ...(registry ? ["--registry", registry.url] : [])];
  return {
    target,
    program,
    args,
    env: {},
    displayCommand: [/\s/.test(program) ? `"${program}"` : program, ...args].join(" "),
    registry,
    requiresAdmin: false,
    explanationCode: "npm_global",
    downloadUrl: null,
    installerPath: null,
  };
}

// ---- Derived values of a step ----

export function stepPlan(step: InstallItemPhase): InstallPlan | null {
  switch (step.phase) {
    case "confirm":
    case "starting":
    case "running":
    case "failed":
      return step.plan;
    case "downloaded":
      return step.runPlan;
    default:
      return null;
  }
}

export function stepRelease(step: InstallItemPhase): InstallerRelease | null {
  switch (step.phase) {
    case "release":
    case "downloading":
    case "run_planning":
    case "downloaded":
    case "failed":
      return step.release;
    default:
      return null;
  }
}

export function stepDownload(step: InstallItemPhase): DownloadResult | null {
  switch (step.phase) {
    case "run_planning":
    case "downloaded":
    case "failed":
      return step.download;
    default:
      return null;
  }
}

/** The install job's id; never the id of a running download. */
export function stepJobId(step: InstallItemPhase): string | null {
  switch (step.phase) {
    case "running":
    case "done":
    case "failed":
      return step.jobId;
    default:
      return null;
  }
}

// ---- Derived values of an item ----

export type ItemOutcome = "done" | "skipped" | "pending";

export function itemOutcome(item: InstallItem): ItemOutcome {
  if (item.step.phase === "done") return "done";
  if (item.step.phase === "skipped") return "skipped";
  return "pending";
}

const busyPhases: ReadonlySet<PhaseName> = new Set([
  "planning",
  "starting",
  "running",
  "fetching_release",
  "downloading",
  "run_planning",
]);

export function itemBusy(item: InstallItem): boolean {
  return item.recheck.status === "running" || busyPhases.has(item.step.phase);
}

export interface ItemBadge {
  status: BadgeStatus;
  /** A key of the install texts' `state` area. */
  key: string;
}

export function itemBadge(item: InstallItem): ItemBadge {
  const step = item.step;
  if (item.recheck.status === "running") return { status: "running", key: "state.rechecking" };
  switch (step.phase) {
    case "idle":
      return { status: "pending", key: "state.idle" };
    case "skipped":
      return { status: "skipped", key: "state.skipped" };
    case "done":
      return { status: "pass", key: "state.done" };
    case "failed":
      return { status: "fail", key: "state.failed" };
    case "confirm":
    case "release":
    case "downloaded":
      return { status: "pending", key: `state.${step.phase}` };
    case "running":
      return { status: "running", key: step.cancelling ? "state.cancelling" : "state.running" };
    default:
      return { status: "running", key: `state.${step.phase}` };
  }
}

// ---- Screen-level values ----

const handled = (item: InstallItem | undefined) => !item || itemOutcome(item) !== "pending";

export function allHandled(state: InstallQueueState, targets: readonly InstallTarget[]): boolean {
  return targets.every((target) => handled(state.items[target]));
}

export function handledCount(state: InstallQueueState, targets: readonly InstallTarget[]): number {
  return targets.filter((target) => {
    const item = state.items[target];
    return item !== undefined && itemOutcome(item) !== "pending";
  }).length;
}

const lockingPhases: ReadonlySet<PhaseName> = new Set(["starting", "running", "downloading"]);

export function navigationLocked(state: InstallQueueState): boolean {
  return Object.values(state.items).some((item) => item !== undefined && lockingPhases.has(item.step.phase));
}

// ---- Transitions ----

/**
 * The end a job takes with the plan it ran and the installer file it ran, if any: a cancelled job
 * fails even when its exit looked clean.
 */
export function jobOutcome(done: JobDone, plan: InstallPlan, file: InstallerFile | null = null): InstallItemPhase {
  if (done.success && !done.cancelled) return { phase: "done", jobId: done.jobId };
  return failed("run", { done, plan, jobId: done.jobId, ...file });
}

function failed(
  stage: FailedStage,
  fields: Partial<Omit<Extract<InstallItemPhase, { phase: "failed" }>, "phase" | "stage">>,
): InstallItemPhase {
  return {
    phase: "failed",
    stage,
    error: fields.error ?? null,
    done: fields.done ?? null,
    plan: fields.plan ?? null,
    release: fields.release ?? null,
    download: fields.download ?? null,
    jobId: fields.jobId ?? null,
  };
}

function planCarrying(step: InstallItemPhase): InstallPlan | null {
  switch (step.phase) {
    case "confirm":
    case "starting":
    case "running":
      return step.plan;
    case "downloaded":
    case "failed":
      return stepPlan(step);
    default:
      return null;
  }
}

function releaseCarrying(step: InstallItemPhase): InstallerRelease | null {
  return stepRelease(step);
}

/** The downloaded installer a step runs or ran: kept from the download through the run's end. */
function fileCarrying(step: InstallItemPhase): InstallerFile | null {
  switch (step.phase) {
    case "starting":
    case "running":
      return step.file ?? null;
    case "downloaded":
    case "failed":
      return step.release && step.download ? { release: step.release, download: step.download } : null;
    default:
      return null;
  }
}

type RunStep = Extract<InstallItemPhase, { phase: "starting" | "running" }>;

/** A step that runs a plan, with the installer file beside it when there is one. */
const withFile = (step: RunStep, file: InstallerFile | null): RunStep => (file ? { ...step, file } : step);

function withItem(
  state: InstallQueueState,
  target: InstallTarget,
  change: (item: InstallItem) => InstallItem | null,
): InstallQueueState {
  const item = state.items[target];
  if (!item) return state;
  const changed = change(item);
  if (!changed || changed === item) return state;
  return { ...state, items: { ...state.items, [target]: changed } };
}

const toPhase = (item: InstallItem, step: InstallItemPhase | null): InstallItem | null =>
  step ? { ...item, step } : null;

function appendLine(state: InstallQueueState, output: JobOutput): InstallQueueState {
  const log = state.jobs[output.jobId] ?? { lines: [], done: null };
  return {
    ...state,
    jobs: { ...state.jobs, [output.jobId]: { ...log, lines: [...log.lines, { stream: output.stream, line: output.line }] } },
  };
}

function applyJobDone(state: InstallQueueState, done: JobDone): InstallQueueState {
  const log = state.jobs[done.jobId] ?? { lines: [], done: null };
  const items = { ...state.items };
  for (const target of installTargetOrder) {
    const item = items[target];
    if (item?.step.phase === "running" && item.step.jobId === done.jobId) {
      items[target] = { ...item, step: jobOutcome(done, item.step.plan, fileCarrying(item.step)) };
    }
  }
  return { ...state, items, jobs: { ...state.jobs, [done.jobId]: { ...log, done } } };
}

/** The install queue as a pure function of its events; anything it cannot apply leaves it as it was. */
export function installQueueReducer(state: InstallQueueState, event: InstallQueueEvent): InstallQueueState {
  switch (event.type) {
    case "job_output":
      return appendLine(state, event.output);
    case "job_done":
      return applyJobDone(state, event.done);
    case "download_progress": {
      const { jobId, downloaded, total } = event.progress;
      return { ...state, downloads: { ...state.downloads, [jobId]: { downloaded, total } } };
    }
    default:
      return withItem(state, event.target, (item) => itemTransition(state, item, event));
  }
}

type ItemEvent = Exclude<InstallQueueEvent, { type: "job_output" | "job_done" | "download_progress" }>;

function itemTransition(state: InstallQueueState, item: InstallItem, event: ItemEvent): InstallItem | null {
  const step = item.step;
  switch (event.type) {
    case "plan_start":
      return toPhase(item, { phase: "planning" });
    case "plan_ok":
      return toPhase(item, { phase: "confirm", plan: event.plan });
    case "plan_failed":
      return toPhase(item, failed("plan", { error: event.error }));
    case "run_start": {
      const plan = planCarrying(step);
      return toPhase(item, plan && withFile({ phase: "starting", plan }, fileCarrying(step)));
    }
    case "run_ok": {
      const plan = planCarrying(step);
      if (!plan) return null;
      const file = fileCarrying(step);
      const early = state.jobs[event.job.jobId]?.done;
      return toPhase(
        item,
        early ? jobOutcome(early, plan, file) : withFile({ phase: "running", plan, jobId: event.job.jobId, cancelling: false }, file),
      );
    }
    case "run_failed":
      return toPhase(item, failed("start", { error: event.error, plan: stepPlan(step), ...fileCarrying(step) }));
    case "cancel_requested":
      return toPhase(item, step.phase === "running" ? { ...step, cancelling: true } : null);
    case "release_start":
      return toPhase(item, { phase: "fetching_release" });
    case "release_ok":
      return toPhase(item, { phase: "release", release: event.release });
    case "release_failed":
      return toPhase(item, failed("release", { error: event.error }));
    case "download_start": {
      const release = releaseCarrying(step);
      return toPhase(item, release && { phase: "downloading", release, jobId: event.jobId, cancelling: false });
    }
    case "download_ok": {
      const release = releaseCarrying(step);
      return toPhase(item, release && { phase: "downloaded", release, download: event.download, runPlan: null });
    }
    case "download_cancel_requested":
      return toPhase(item, step.phase === "downloading" ? { ...step, cancelling: true } : null);
    case "download_failed": {
      // A download the user cancelled ends without an error of its own: the card says it was cancelled.
      const cancelled = step.phase === "downloading" && step.cancelling;
      return toPhase(item, failed("download", { error: cancelled ? null : event.error, release: stepRelease(step) }));
    }
    case "run_plan_start":
    case "run_plan_ok": {
      const release = stepRelease(step);
      const download = stepDownload(step);
      if (!release || !download) return null;
      return toPhase(
        item,
        event.type === "run_plan_start"
          ? { phase: "run_planning", release, download }
          : { phase: "downloaded", release, download, runPlan: event.plan },
      );
    }
    case "run_plan_failed":
      return toPhase(
        item,
        failed("run_plan", { error: event.error, release: stepRelease(step), download: stepDownload(step) }),
      );
    case "recheck_start":
      return { ...item, recheck: { status: "running", result: null, error: null } };
    case "recheck_ok": {
      const passes = event.result.status === "pass" && step.phase !== "skipped" && step.phase !== "done";
      return {
        ...item,
        step: passes ? { phase: "done", jobId: null } : step,
        recheck: { status: "done", result: event.result, error: null },
      };
    }
    case "recheck_failed":
      return { ...item, recheck: { status: "failed", result: null, error: event.error } };
    case "skip":
      return toPhase(item, { phase: "skipped" });
    case "unskip":
      return { ...item, step: { phase: "idle" }, recheck: idleRecheck };
  }
}

// ---- Which targets the screen shows ----

const candidatesByCode: Partial<Record<CheckId, Record<string, InstallTarget>>> = {
  node: { "node.missing": "node", "node.too_old": "node" },
  npm: { "npm.missing": "node" },
  codex: { "tool.missing": "codex" },
  claude_code: { "tool.missing": "claude-code" },
  cc_switch: { "cc_switch.missing": "cc-switch", "cc_switch.data_only": "cc-switch" },
  codex_app: { "codex_app.missing": "codex-app" },
};

function candidatesOf(result: CheckResult): InstallTarget[] {
  const found: InstallTarget[] = [];
  const byCode = candidatesByCode[result.id]?.[result.code];
  if (byCode) found.push(byCode);
  if (result.status !== "pass" && result.status !== "skipped") {
    for (const fix of result.fixes) if (fix.kind === "install") found.push(fix.tool);
  }
  return found;
}

/**
 * The screen's targets, fixed when it opens: what was asked for, plus what the check found
 * missing (an npm tool only when it is selected).
 */
export function chooseTargets(
  snapshot: EnvSnapshot | null,
  selectedTools: readonly ToolKind[],
  requested: readonly InstallTarget[],
): InstallTarget[] {
  const chosen = new Set<InstallTarget>(requested);
  for (const result of snapshot?.checks ?? []) {
    for (const candidate of candidatesOf(result)) {
      if (installKind(candidate) === "installer" || selectedTools.includes(candidate as ToolKind)) chosen.add(candidate);
    }
  }
  return installTargetOrder.filter((target) => chosen.has(target));
}

// ---- Texts chosen from values ----

export interface TextChoice {
  key: string;
  params?: Record<string, string | number>;
}

/** Why a job ended without success, for an npm install or a downloaded installer. */
export function jobFailureText(kind: InstallKind, done: JobDone | null): TextChoice {
  const area = kind === "npm" ? "npm" : "installer";
  if (!done) return { key: `${area}.startFailed` };
  if (done.cancelled) return { key: `${area}.cancelled` };
  if (done.timedOut) return { key: `${area}.timedOut`, params: { minutes: Math.max(1, Math.round(done.durationMs / 60000)) } };
  if (done.exitCode === null) return { key: `${area}.failedNoCode` };
  return { key: `${area}.failedHint`, params: { code: done.exitCode } };
}

/** The registry a failed npm run should avoid next time, when another one is configured. */
export function alternateRegistryId(plan: InstallPlan | null, config: AppConfig | null): string | null {
  const id = plan?.registry?.id;
  if (!id) return null;
  const others = (config?.mirrors.npmRegistries ?? []).some((entry) => entry.id !== id);
  return others ? id : null;
}

/** A fresh id naming one download's progress events. */
export function newDownloadJobId(): string {
  const cryptoSource = globalThis.crypto as Crypto | undefined;
  if (cryptoSource && typeof cryptoSource.randomUUID === "function") return cryptoSource.randomUUID();
  const random = Math.random().toString(36).slice(2, 10);
  return `job-${Date.now().toString(36)}-${random}`;
}
