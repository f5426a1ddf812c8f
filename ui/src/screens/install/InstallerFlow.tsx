import { RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { AppConfig, DownloadResult, InstallerRelease, Platform } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { HelpLink } from "../../components/HelpLink";
import type { Translate } from "../../i18n";
import { DownloadOutcome, DownloadProgressView } from "./DownloadViews";
import type { FlowProps } from "./flowProps";
import { BusyLine, ChosenText, FailureAlert, jobOutput, RecheckFeedback } from "./FlowStatus";
import { OpenFileButton, OpenPageButton, RecheckButton } from "./InstallerButtons";
import { CancelRunRow, RunInstallerPanel, RunningInstallerPlan } from "./InstallerRunPanels";
import { jobFailureText, type FailedStage, type InstallItemPhase } from "./installQueueModel";
import { InstallPlanView } from "./InstallPlanView";

/** What a target's own views are given: the card's props and the handles every phase shares. */
export interface InstallerView extends FlowProps {
  t: Translate;
  /** A re-check runs: the buttons that would change the item wait. */
  locked: boolean;
  /** The page where the user gets the installer by hand. */
  page: string;
  recheck: () => void;
  fetchRelease: () => void;
  download: (release: InstallerRelease) => void;
  /** What the last re-check found. */
  feedback: ReactNode;
  /** The link to what the one-click install does. */
  help: ReactNode;
}

/** What one installer target changes in the flow every installer goes through. */
export interface InstallerTarget {
  /** The re-check's texts when the target is found and when it is still missing. */
  recheckKeys: { passed: string; notPassed: string };
  page: (config: AppConfig | null, step: InstallItemPhase) => string;
  /** The label of the button that hands the downloaded file to the system. */
  openLabelKey: (platform: Platform | null) => string;
  /** The title of a failed release look-up. */
  fetchFailedKey: string;
  /** The title of a failed download; absent, the error's own. */
  downloadFailedKey?: string;
  /** The page button a failed look-up or download offers beside its retry, and for which stages. */
  failurePage?: { labelKey: string; stages: readonly FailedStage[] };
  /** Before anything is looked up. */
  idle: (view: InstallerView) => ReactNode;
  /** The release found, before its download. */
  release: (view: InstallerView, release: InstallerRelease) => ReactNode;
  /** The downloaded file, where the target hands it to the user instead of running it. */
  downloaded?: (view: InstallerView, download: DownloadResult) => ReactNode;
  /** The steps to install by hand, open or folded. */
  manual?: (view: InstallerView, open: boolean) => ReactNode;
  /** Every way to install, offered again once an installer failed. */
  choices?: (view: InstallerView) => ReactNode;
}

/**
 * An installer target, phase by phase: look-up, download, the run of the verified file, re-check.
 * The job's output stands among the parts of the running, ended and failed phases themselves, under
 * one key, so that it stays the same box as the job ends.
 */
export function InstallerFlow({ settings, ...props }: FlowProps & { settings: InstallerTarget }) {
  const { item, actions, toolName, platform, config, progress, log } = props;
  const { t } = useTranslation("install");
  const { target, step } = item;
  const recheck = () => void actions.recheck(target);
  const view: InstallerView = {
    ...props,
    t,
    locked: item.recheck.status === "running",
    page: settings.page(config, step),
    recheck,
    fetchRelease: () => void actions.fetchRelease(target),
    download: (release) => void actions.download(target, release),
    feedback: (
      <RecheckFeedback recheck={item.recheck} passedKey={settings.recheckKeys.passed} notPassedKey={settings.recheckKeys.notPassed} onRerun={recheck} />
    ),
    help: <HelpLink sectionId="one-click" label={t("oneClick.whatHappens")} />,
  };

  switch (step.phase) {
    case "idle":
      return settings.idle(view);
    case "fetching_release":
      return <BusyLine state="fetching_release" />;
    case "release":
      return settings.release(view, step.release);
    case "downloading":
      return (
        <DownloadProgressView
          release={step.release}
          progress={progress}
          cancelling={step.cancelling}
          onCancel={() => void actions.cancelDownload(target, step.jobId)}
        />
      );
    case "run_planning":
      if (settings.downloaded) return settings.downloaded(view, step.download);
      return (
        <>
          <DownloadOutcome download={step.download} />
          <BusyLine state="run_planning" />
        </>
      );
    case "downloaded":
      if (settings.downloaded) return settings.downloaded(view, step.download);
      return (
        <>
          <DownloadedRow {...props} step={step} openLabel={t(settings.openLabelKey(platform))} />
          {settings.manual?.(view, false)}
          {view.feedback}
        </>
      );
    case "starting":
      return <RunInstallerPanel plan={step.plan} toolName={toolName} platform={platform} onRun={() => undefined} starting />;
    case "running":
      return (
        <>
          <RunningInstallerPlan plan={step.plan} toolName={toolName} platform={platform} />
          {jobOutput(log, toolName, "running")}
          <CancelRunRow cancelling={step.cancelling} onCancel={() => void actions.cancel(target, step.jobId)} />
        </>
      );
    case "done":
      return (
        <>
          <InstallerJobDone {...props} step={step} feedback={view.feedback} />
          {jobOutput(log, toolName, "folded")}
        </>
      );
    case "failed":
      if (step.stage === "start" || step.stage === "run") {
        return (
          <>
            <InstallerJobFailure {...view} step={step} />
            {jobOutput(log, toolName, "open")}
            <InstallerWaysOn view={view} settings={settings} step={step} />
          </>
        );
      }
      return <InstallerFailure view={view} settings={settings} step={step} />;
    default:
      return (
        <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} onClick={view.fetchRelease}>
          {t("actions.retry")}
        </Button>
      );
  }
}

interface FailureProps {
  view: InstallerView;
  settings: InstallerTarget;
  step: Phase<"failed">;
}

/** After an installer that could not start or ended badly: the ways on that are left, then the re-check. */
function InstallerWaysOn({ view, settings, step }: FailureProps) {
  const { t, locked, recheck, platform } = view;
  const openLabel = t(settings.openLabelKey(platform));
  return (
    <>
      {settings.choices ? (
        settings.choices(view)
      ) : (
        <div className="install-row">
          {/* The queue keeps the download through the run; without one the file counts as unverified. */}
          {step.plan?.installerPath && (
            <OpenFileButton
              path={step.plan.installerPath}
              label={openLabel}
              disabled={locked}
              secondary
              unverified={step.download?.verified !== true}
            />
          )}
          <RecheckButton onClick={recheck} disabled={locked} />
        </div>
      )}
      {settings.manual?.(view, true)}
      {view.feedback}
    </>
  );
}

/** A failed look-up, download or run plan: its reason and retry, then the ways on that are left, then the re-check. */
function InstallerFailure({ view, settings, step }: FailureProps) {
  const { t, locked, recheck, platform } = view;
  const openLabel = t(settings.openLabelKey(platform));
  if (step.stage === "run_plan") {
    return (
      <>
        {step.download && <DownloadOutcome download={step.download} />}
        <PlanFailed {...view} step={step} />
        <div className="install-row">
          {step.download && step.download.verified !== false && (
            <OpenFileButton path={step.download.path} label={openLabel} disabled={locked} unverified={step.download.verified !== true} />
          )}
          <RecheckButton onClick={recheck} disabled={locked} />
        </div>
        {settings.manual?.(view, true)}
        {view.feedback}
      </>
    );
  }
  const page = settings.failurePage?.stages.includes(step.stage) ? (
    <OpenPageButton address={view.page} label={t(settings.failurePage.labelKey)} />
  ) : undefined;
  const release = step.release;
  return (
    <>
      {step.stage === "download" ? (
        <FailureAlert
          error={step.error}
          title={step.error ? settings.downloadFailedKey && t(settings.downloadFailedKey) : t("download.cancelled")}
          onRetry={release ? () => view.download(release) : view.fetchRelease}
          actions={page}
        />
      ) : (
        <ErrorAlert error={step.error} title={t(settings.fetchFailedKey)} onRetry={view.fetchRelease} actions={page} />
      )}
      {settings.choices?.(view) ?? settings.manual?.(view, true) ?? (
        <div className="install-row">
          <RecheckButton onClick={recheck} disabled={locked} />
        </div>
      )}
      {view.feedback}
    </>
  );
}

type Phase<P extends InstallItemPhase["phase"]> = Extract<InstallItemPhase, { phase: P }>;

/**
 * A downloaded installer: the outcome, then the command that runs it when the file may run, or only
 * a new download when it failed its check.
 */
function DownloadedRow({
  item,
  actions,
  toolName,
  platform,
  step,
  openLabel,
}: FlowProps & { step: Phase<"downloaded">; openLabel: string }) {
  const { t } = useTranslation("install");
  const { target } = item;
  const locked = item.recheck.status === "running";
  const usable = step.download.verified !== false;
  const runPlan = step.runPlan;
  return (
    <>
      <DownloadOutcome download={step.download} />
      {usable && runPlan && (
        <RunInstallerPanel
          plan={runPlan}
          toolName={toolName}
          platform={platform}
          unverified={step.download.verified !== true}
          disabled={locked}
          onRun={(acceptUnverified) => void actions.run(target, runPlan, { acceptUnverified })}
        />
      )}
      <div className="install-row">
        {usable && !runPlan && (
          <Button size="sm" disabled={locked} onClick={() => void actions.planRun(target, step.download.path)} data-testid="install-prepare-run">
            {t("actions.prepareRun")}
          </Button>
        )}
        {usable && <OpenFileButton path={step.download.path} label={openLabel} disabled={locked} secondary unverified={step.download.verified !== true} />}
        {!usable && (
          <Button size="sm" leftIcon={<Icon of={RefreshCw} />} onClick={() => void actions.download(target, step.release)} data-testid="install-redownload">
            {t("actions.redownload")}
          </Button>
        )}
        <RecheckButton onClick={() => void actions.recheck(target)} disabled={locked} />
      </div>
    </>
  );
}

/** An installer job that ended well: the hint while the re-check runs, and its feedback (the folded output follows). */
function InstallerJobDone({ item, step, feedback }: FlowProps & { step: Phase<"done">; feedback: ReactNode }) {
  const { t } = useTranslation("install");
  const waiting = item.recheck.status === "idle" || item.recheck.status === "running";
  return (
    <>
      {step.jobId !== null && waiting && <Callout variant="success">{t("installer.successHint")}</Callout>}
      {feedback}
    </>
  );
}

/** An installer that could not start or ended badly: the plan, the reason, a retry of the same plan (its output follows). */
function InstallerJobFailure({ item, actions, toolName, platform, step }: FlowProps & { step: Phase<"failed"> }) {
  const { t } = useTranslation("install");
  const plan = step.plan;
  return (
    <>
      {plan && <InstallPlanView plan={plan} toolName={toolName} platform={platform} />}
      <FailureAlert
        error={step.error}
        title={<ChosenText choice={jobFailureText("installer", step.done)} />}
        onRetry={() => void (plan ? actions.run(item.target, plan) : actions.fetchRelease(item.target))}
        retryLabel={plan ? t("actions.installNowAgain") : undefined}
        retryOpensOutside={Boolean(plan)}
      />
    </>
  );
}

/** The run plan could not be built: retry it, or look the installer up again without a download. */
function PlanFailed({ item, actions, step }: FlowProps & { step: Phase<"failed"> }) {
  const { t } = useTranslation("install");
  const path = step.download?.path;
  return (
    <ErrorAlert
      error={step.error}
      title={t("installer.planFailed")}
      onRetry={() => void (path ? actions.planRun(item.target, path) : actions.fetchRelease(item.target))}
    />
  );
}

