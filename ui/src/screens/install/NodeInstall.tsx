import { RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { HelpLink } from "../../help/HelpLink";
import { lookup } from "../../i18n";
import { DownloadOutcome, DownloadProgressView, ReleaseDetails, useReleaseSourceText } from "./DownloadViews";
import type { FlowProps } from "./flowProps";
import { BusyLine, FailureAlert, RecheckFeedback } from "./FlowStatus";
import { DownloadButton, OpenFileButton, RecheckButton } from "./InstallerButtons";
import { DownloadedRow, InstallerJobDone, InstallerJobFailure, PlanFailed } from "./InstallerFlow";
import { nodeDownloadPage } from "./installerPages";
import { RunInstallerPanel, RunningInstallerPanel } from "./InstallerRunPanels";
import { NodeManualSteps } from "./installerTargets";
import { stepRelease } from "./installQueueModel";

/** Node.js from its verified installer, or by hand from the download page. */
export function NodeInstall(props: FlowProps) {
  const { item, actions, toolName, platform, config, log, progress } = props;
  const { t } = useTranslation("install");
  const { target, step } = item;
  const locked = item.recheck.status === "running";
  const page = nodeDownloadPage(config, stepRelease(step)?.source ?? null);
  const recheck = () => void actions.recheck(target);
  // Keyed by how it opens: a card that fails right after it was idle shows the steps open, not the
  // closed list it kept from before.
  const manual = (open = false) => (
    <NodeManualSteps key={open ? "open" : "closed"} page={page} onRecheck={recheck} disabled={locked} openAtFirst={open} />
  );
  const feedback = (
    <RecheckFeedback recheck={item.recheck} passedKey="node.recheckPassed" notPassedKey="node.recheckNotPassed" onRerun={recheck} />
  );
  const help = <HelpLink sectionId="one-click" label={t("oneClick.whatHappens")} />;

  switch (step.phase) {
    case "idle":
      return (
        <>
          <div className="install-row">
            <Button size="sm" onClick={() => void actions.fetchRelease(target)} data-testid="install-prepare">
              {t("actions.prepareOneClick")}
            </Button>
            {help}
          </div>
          {manual()}
        </>
      );
    case "fetching_release":
      return <BusyLine state="fetching_release" />;
    case "release":
      return (
        <>
          <p>{t("node.oneClick.intro")}</p>
          <ReleaseDetails release={step.release} />
          <SourceChosen release={step.release} />
          {step.release.requiresAdmin && <p>{t("node.oneClick.adminAhead")}</p>}
          <div className="install-row">
            <DownloadButton onClick={() => void actions.download(target, step.release)} />
            {help}
          </div>
          {manual()}
          {feedback}
        </>
      );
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
      return (
        <>
          <DownloadOutcome download={step.download} />
          <BusyLine state="run_planning" />
        </>
      );
    case "downloaded":
      return (
        <>
          <DownloadedRow {...props} step={step} openLabel={t("actions.openInstaller")} />
          {manual()}
          {feedback}
        </>
      );
    case "starting":
      return <RunInstallerPanel plan={step.plan} toolName={toolName} platform={platform} onRun={() => undefined} starting />;
    case "running":
      return (
        <RunningInstallerPanel
          plan={step.plan}
          toolName={toolName}
          platform={platform}
          log={log}
          cancelling={step.cancelling}
          onCancel={() => void actions.cancel(target, step.jobId)}
        />
      );
    case "done":
      return <InstallerJobDone {...props} step={step} feedback={feedback} />;
    case "failed":
      if (step.stage === "run_plan") {
        return (
          <>
            {step.download && <DownloadOutcome download={step.download} />}
            <PlanFailed {...props} step={step} />
            <div className="install-row">
              {step.download && step.download.verified !== false && (
                <OpenFileButton path={step.download.path} label={t("actions.openInstaller")} disabled={locked} unverified={step.download.verified !== true} />
              )}
              <RecheckButton onClick={recheck} disabled={locked} />
            </div>
            {manual(true)}
            {feedback}
          </>
        );
      }
      if (step.stage === "start" || step.stage === "run") {
        return (
          <>
            <InstallerJobFailure {...props} step={step} />
            <div className="install-row">
              {step.plan?.installerPath && (
                <OpenFileButton
                  path={step.plan.installerPath}
                  label={t("actions.openInstaller")}
                  disabled={locked}
                  secondary
                  unverified={step.download?.verified !== true}
                />
              )}
              <RecheckButton onClick={recheck} disabled={locked} />
            </div>
            {manual(true)}
            {feedback}
          </>
        );
      }
      return (
        <>
          {step.stage === "download" ? (
            <FailureAlert
              error={step.error}
              title={t(step.error ? "installer.downloadFailed" : "download.cancelled")}
              onRetry={() => void (step.release ? actions.download(target, step.release) : actions.fetchRelease(target))}
            />
          ) : (
            <ErrorAlert error={step.error} title={t("node.oneClick.fetchFailed")} onRetry={() => void actions.fetchRelease(target)} />
          )}
          {manual(true)}
          {feedback}
        </>
      );
    default:
      return (
        <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} onClick={() => void actions.fetchRelease(target)}>
          {t("actions.retry")}
        </Button>
      );
  }
}

function SourceChosen({ release }: { release: Parameters<typeof useReleaseSourceText>[0] }) {
  const { t } = useTranslation("install");
  const source = useReleaseSourceText(release);
  return <p className="install-small">{lookup(t, "node.oneClick.sourceChosen", { source })}</p>;
}
