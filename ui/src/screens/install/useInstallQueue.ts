import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { installRequestStore } from "../../app/installRequestStore";
import { wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import { normalizeError } from "../../bridge/errors";
import { onDownloadProgress, onInstallDone, onInstallOutput, SubscriptionScope } from "../../bridge/events";
import { trackEvent } from "../../bridge/telemetry";
import type { InstallPlan, InstallTarget, InstallerRelease, JobDone } from "../../bridge/types";
import { mergeCheckResult } from "../../components/results/checkResults";
import {
  initialQueueState,
  installKind,
  installQueueReducer,
  newDownloadJobId,
  recheckIdOf,
  runsDownloadedInstaller,
  type InstallQueueEvent,
  type InstallQueueState,
} from "./installQueueModel";

export interface PlanOptions {
  excludeRegistry?: string | null;
}

export interface RunOptions {
  /** The user ticked that a download without a digest may run anyway. */
  acceptUnverified?: boolean;
}

export interface InstallQueueActions {
  plan: (target: InstallTarget, options?: PlanOptions) => Promise<void>;
  run: (target: InstallTarget, plan: InstallPlan, options?: RunOptions) => Promise<void>;
  cancel: (target: InstallTarget, jobId: string) => Promise<void>;
  fetchRelease: (target: InstallTarget) => Promise<void>;
  download: (target: InstallTarget, release: InstallerRelease) => Promise<void>;
  cancelDownload: (target: InstallTarget, jobId: string) => Promise<void>;
  planRun: (target: InstallTarget, path: string) => Promise<void>;
  recheck: (target: InstallTarget) => Promise<void>;
  skip: (target: InstallTarget) => void;
  unskip: (target: InstallTarget) => void;
}

const sinceMs = (start: number) => Math.max(0, Math.round(performance.now() - start));

function reportStep(status: "pass" | "fail", durationMs: number) {
  void trackEvent("step_result", { step: "install", status, durationMs: Math.max(0, Math.round(durationMs)) });
}

/**
 * The install screen's queue: one item per target, driven by command answers and the install and
 * download events. Subscribes when the screen opens, then plans the npm tools and looks up the
 * installers; jobs and downloads start only from the actions.
 */
export function useInstallQueue(targets: readonly InstallTarget[], skipped: readonly InstallTarget[]) {
  const [state, dispatchToState] = useReducer(installQueueReducer, undefined, () => initialQueueState(targets, skipped));
  const current = useRef<InstallQueueState>(state);

  // Keeps the newest state at hand for the effects that read it between draws.
  const dispatch = useCallback((event: InstallQueueEvent) => {
    current.current = installQueueReducer(current.current, event);
    dispatchToState(event);
  }, []);

  // Downloaded files the user agreed to run without a digest: running the same file again (after a
  // failed or cancelled run) needs no second consent.
  const consented = useRef(new Set<string>());

  // Started jobs by id (filled by start_install's answer), and ends that came before that answer.
  const startedJobs = useRef(new Map<string, InstallTarget>());
  const earlyEnds = useRef(new Map<string, JobDone>());

  const plan = useCallback(
    async (target: InstallTarget, options: PlanOptions = {}) => {
      dispatch({ type: "plan_start", target });
      try {
        dispatch({ type: "plan_ok", target, plan: await api.planInstall(target, options.excludeRegistry ?? null) });
      } catch (failure) {
        dispatch({ type: "plan_failed", target, error: normalizeError(failure) });
      }
    },
    [dispatch],
  );

  const recheck = useCallback(
    async (target: InstallTarget) => {
      dispatch({ type: "recheck_start", target });
      let result;
      try {
        result = await api.runEnvCheck(recheckIdOf[target]);
      } catch (failure) {
        dispatch({ type: "recheck_failed", target, error: normalizeError(failure) });
        return;
      }
      dispatch({ type: "recheck_ok", target, result });
      const wizard = wizardStore.getState();
      wizard.setSnapshot(mergeCheckResult(wizard.snapshot, result));
      if (result.status !== "pass") return;
      installRequestStore.getState().unrequest(target);
      // A new Node.js brings a new npm: plans still waiting for confirmation are made again with it.
      if (target === "node") {
        for (const item of Object.values(current.current.items)) {
          if (item && installKind(item.target) === "npm" && item.step.phase === "confirm") void plan(item.target);
        }
      }
    },
    [dispatch, plan],
  );

  const handleEnd = useCallback(
    (done: JobDone) => {
      const target = startedJobs.current.get(done.jobId);
      if (!target) return;
      startedJobs.current.delete(done.jobId);
      const passed = done.success && !done.cancelled;
      reportStep(passed ? "pass" : "fail", done.durationMs);
      if (!passed) return;
      installRequestStore.getState().unrequest(target);
      void recheck(target);
    },
    [recheck],
  );

  const run = useCallback(
    async (target: InstallTarget, runPlan: InstallPlan, options: RunOptions = {}) => {
      dispatch({ type: "run_start", target });
      const file = runPlan.installerPath;
      if (options.acceptUnverified === true && file !== null) consented.current.add(file);
      const acceptUnverified = options.acceptUnverified === true || (file !== null && consented.current.has(file));
      let job;
      try {
        job = await api.startInstall(runPlan, acceptUnverified);
      } catch (failure) {
        dispatch({ type: "run_failed", target, error: normalizeError(failure) });
        return;
      }
      startedJobs.current.set(job.jobId, target);
      dispatch({ type: "run_ok", target, job });
      const early = earlyEnds.current.get(job.jobId);
      if (early) {
        earlyEnds.current.delete(job.jobId);
        handleEnd(early);
      }
    },
    [dispatch, handleEnd],
  );

  const cancel = useCallback(
    async (target: InstallTarget, jobId: string) => {
      dispatch({ type: "cancel_requested", target });
      // The item stays cancelling until the job's end arrives, whatever this call answers.
      await api.cancelInstall(jobId).catch(() => undefined);
    },
    [dispatch],
  );

  const fetchRelease = useCallback(
    async (target: InstallTarget) => {
      dispatch({ type: "release_start", target });
      try {
        dispatch({ type: "release_ok", target, release: await api.fetchInstallerRelease(target) });
      } catch (failure) {
        dispatch({ type: "release_failed", target, error: normalizeError(failure) });
      }
    },
    [dispatch],
  );

  const planRun = useCallback(
    async (target: InstallTarget, path: string) => {
      dispatch({ type: "run_plan_start", target });
      try {
        dispatch({ type: "run_plan_ok", target, plan: await api.planInstallerRun(target, path) });
      } catch (failure) {
        dispatch({ type: "run_plan_failed", target, error: normalizeError(failure) });
      }
    },
    [dispatch],
  );

  const download = useCallback(
    async (target: InstallTarget, release: InstallerRelease) => {
      const jobId = newDownloadJobId();
      const started = performance.now();
      dispatch({ type: "download_start", target, jobId });
      let answer;
      try {
        answer = await api.downloadFile({
          jobId,
          url: release.downloadUrl,
          fileName: release.assetName,
          expectedSha256: release.sha256,
        });
      } catch (failure) {
        dispatch({ type: "download_failed", target, error: normalizeError(failure) });
        reportStep("fail", sinceMs(started));
        return;
      }
      dispatch({ type: "download_ok", target, download: answer });
      reportStep(answer.verified === false ? "fail" : "pass", sinceMs(started));
      if (answer.verified !== false && runsDownloadedInstaller(target)) await planRun(target, answer.path);
    },
    [dispatch, planRun],
  );

  const cancelDownload = useCallback(
    async (target: InstallTarget, jobId: string) => {
      dispatch({ type: "download_cancel_requested", target });
      // The download's own answer ends the item, whatever this call answers.
      await api.cancelDownload(jobId).catch(() => undefined);
    },
    [dispatch],
  );

  const skip = useCallback(
    (target: InstallTarget) => {
      dispatch({ type: "skip", target });
      installRequestStore.getState().skip(target);
    },
    [dispatch],
  );

  const unskip = useCallback(
    (target: InstallTarget) => {
      dispatch({ type: "unskip", target });
      installRequestStore.getState().unskip(target);
    },
    [dispatch],
  );

  // Listen first, then start what needs no button: the plans of the npm tools and the look-ups of
  // the installers. The desktop app and skipped targets wait for the user.
  const entry = useRef({ targets, skipped, plan, fetchRelease });
  useEffect(() => {
    const scope = new SubscriptionScope();
    const subscriptions = [
      scope.add(onInstallOutput((output) => dispatch({ type: "job_output", output }))),
      scope.add(
        onInstallDone((done) => {
          dispatch({ type: "job_done", done });
          if (startedJobs.current.has(done.jobId)) handleEnd(done);
          else earlyEnds.current.set(done.jobId, done);
        }),
      ),
      scope.add(onDownloadProgress((progress) => dispatch({ type: "download_progress", progress }))),
    ];
    void Promise.all(subscriptions).then(() => {
      if (scope.closed) return;
      const { targets: shown, skipped: waiting, plan: planTarget, fetchRelease: lookUp } = entry.current;
      for (const target of shown) {
        if (waiting.includes(target) || target === "codex-app") continue;
        if (installKind(target) === "npm") void planTarget(target);
        else void lookUp(target);
      }
    });
    return () => scope.close();
  }, [dispatch, handleEnd]);

  const actions = useMemo<InstallQueueActions>(
    () => ({ plan, run, cancel, fetchRelease, download, cancelDownload, planRun, recheck, skip, unskip }),
    [plan, run, cancel, fetchRelease, download, cancelDownload, planRun, recheck, skip, unskip],
  );

  return { state, actions };
}
