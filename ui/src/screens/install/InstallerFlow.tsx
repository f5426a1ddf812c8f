import { RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { DownloadOutcome } from "./DownloadViews";
import type { FlowProps } from "./flowProps";
import { ChosenText, FailureAlert, JobOutputPanel } from "./FlowStatus";
import { OpenFileButton, RecheckButton } from "./InstallerButtons";
import { RunInstallerPanel } from "./InstallerRunPanels";
import { jobFailureText, type InstallItemPhase } from "./installQueueModel";
import { InstallPlanView } from "./InstallPlanView";

type Phase<P extends InstallItemPhase["phase"]> = Extract<InstallItemPhase, { phase: P }>;

/**
 * A downloaded installer: the outcome, then the command that runs it when the file may run, or only
 * a new download when it failed its check.
 */
export function DownloadedRow({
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

/** An installer job that ended well: the hint while the re-check runs, its feedback, the folded output. */
export function InstallerJobDone({ item, log, step, feedback }: FlowProps & { step: Phase<"done">; feedback: ReactNode }) {
  const { t } = useTranslation("install");
  const waiting = item.recheck.status === "idle" || item.recheck.status === "running";
  return (
    <>
      {step.jobId !== null && waiting && <Callout variant="success">{t("installer.successHint")}</Callout>}
      {feedback}
      {(log?.lines.length ?? 0) > 0 && <JobOutputPanel log={log} />}
    </>
  );
}

/** An installer that could not start or ended badly: the plan, the reason, a retry of the same plan. */
export function InstallerJobFailure({ item, actions, toolName, platform, log, step }: FlowProps & { step: Phase<"failed"> }) {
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
      />
      {(log?.lines.length ?? 0) > 0 && <JobOutputPanel log={log} open />}
    </>
  );
}

/** The run plan could not be built: retry it, or look the installer up again without a download. */
export function PlanFailed({ item, actions, step }: FlowProps & { step: Phase<"failed"> }) {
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

