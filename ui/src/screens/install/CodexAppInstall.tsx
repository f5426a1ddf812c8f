import { Download, RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { HelpLink } from "../../help/HelpLink";
import { DownloadOutcome, DownloadProgressView, ReleaseDetails } from "./DownloadViews";
import type { FlowProps } from "./flowProps";
import { BusyLine, FailureAlert, RecheckFeedback } from "./FlowStatus";
import { DownloadButton, OpenFileButton, OpenPageButton, RecheckButton, SystemUriButton } from "./InstallerButtons";
import { DownloadedRow, InstallerJobDone, InstallerJobFailure, PlanFailed } from "./InstallerFlow";
import { codexAppPage } from "./installerPages";
import { RunInstallerPanel, RunningInstallerPanel } from "./InstallerRunPanels";
import { RegionHint } from "./installerTargets";

/** The Codex desktop client: the Store, the offline package, or the download page. */
export function CodexAppInstall(props: FlowProps) {
  const { item, actions, toolName, platform, config, log, progress } = props;
  const { t } = useTranslation("install");
  const { target, step } = item;
  const locked = item.recheck.status === "running";
  const windows = platform === "windows";
  const macos = platform === "macos";
  const page = codexAppPage(config);
  const downloadLabel = t(windows ? "codexApp.actions.downloadOffline" : "codexApp.actions.downloadAndInstall");
  const openLabel = t(macos ? "codexApp.actions.openImage" : "codexApp.actions.openPackage");
  const recheck = () => void actions.recheck(target);
  const fetchRelease = () => void actions.fetchRelease(target);
  const intro = <p>{t("codexApp.intro")}</p>;
  const help = <HelpLink sectionId="one-click" label={t("oneClick.whatHappens")} />;
  const feedback = (
    <RecheckFeedback recheck={item.recheck} passedKey="codexApp.recheckPassed" notPassedKey="codexApp.recheckNotPassed" onRerun={recheck} />
  );
  const choices = (
    <>
      <div className="install-row">
        {windows && (
          <SystemUriButton uri="ms_store_codex_app" icon="store" variant="primary" label={t("codexApp.actions.openStore")} disabled={locked} />
        )}
        {windows || macos ? (
          <Button
            variant={windows ? "secondary" : "primary"}
            size="sm"
            leftIcon={<Icon of={Download} />}
            disabled={locked}
            onClick={fetchRelease}
            data-testid="install-prepare"
          >
            {downloadLabel}
          </Button>
        ) : (
          <OpenPageButton address={page} label={t("actions.openDownloadPage")} disabled={locked} />
        )}
        <RecheckButton onClick={recheck} disabled={locked} />
        {help}
      </div>
      {windows && <RegionHint disabled={locked} />}
    </>
  );

  switch (step.phase) {
    case "idle":
      return (
        <>
          {intro}
          {choices}
          {feedback}
        </>
      );
    case "fetching_release":
      return <BusyLine state="fetching_release" />;
    case "release":
      return (
        <>
          {intro}
          <ReleaseDetails
            release={step.release}
            extraRows={[
              {
                key: "size",
                label: t("codexApp.release.size"),
                value: t(macos ? "codexApp.release.sizeDmg" : "codexApp.release.sizeMsix"),
              },
            ]}
          />
          <p>{t(macos ? "codexApp.afterDownload.macos" : "codexApp.afterDownload.windows")}</p>
          <div className="install-row">
            <DownloadButton label={downloadLabel} onClick={() => void actions.download(target, step.release)} />
            {help}
          </div>
          <div className="install-row">
            <RecheckButton onClick={recheck} disabled={locked} />
          </div>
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
          <DownloadedRow {...props} step={step} openLabel={openLabel} />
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
                <OpenFileButton path={step.download.path} label={openLabel} disabled={locked} unverified={step.download.verified !== true} />
              )}
              <RecheckButton onClick={recheck} disabled={locked} />
            </div>
            {feedback}
          </>
        );
      }
      if (step.stage === "start" || step.stage === "run") {
        return (
          <>
            <InstallerJobFailure {...props} step={step} />
            {choices}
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
            <ErrorAlert
              error={step.error}
              title={t("codexApp.fetchFailed")}
              onRetry={fetchRelease}
              actions={<OpenPageButton address={page} label={t("actions.openDownloadPage")} />}
            />
          )}
          {choices}
          {feedback}
        </>
      );
    default:
      return (
        <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} onClick={fetchRelease}>
          {t("actions.retry")}
        </Button>
      );
  }
}
