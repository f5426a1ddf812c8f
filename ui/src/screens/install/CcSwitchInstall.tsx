import { RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { Icon } from "../../components/Icon";
import { DownloadOutcome, DownloadProgressView, ReleaseDetails } from "./DownloadViews";
import type { FlowProps } from "./flowProps";
import { BusyLine, FailureAlert, RecheckFeedback } from "./FlowStatus";
import { InstallerBlockedButton, InstallerBlockedOutcome, useInstallerBlockedDiagnosis } from "./InstallerBlocked";
import { DownloadButton, OpenFileButton, OpenPageButton, RecheckButton } from "./InstallerButtons";
import { ccSwitchPage } from "./installerPages";

/** CC Switch: its verified installer is handed to the user to open. */
export function CcSwitchInstall({ item, actions, platform, config, progress }: FlowProps) {
  const { t } = useTranslation("install");
  const { target, step } = item;
  const locked = item.recheck.status === "running";
  const page = ccSwitchPage(config);
  const blocked = useInstallerBlockedDiagnosis();
  const recheck = () => void actions.recheck(target);
  const fetchRelease = () => void actions.fetchRelease(target);
  const feedback = (
    <RecheckFeedback recheck={item.recheck} passedKey="ccSwitch.recheckPassed" notPassedKey="ccSwitch.recheckNotPassed" onRerun={recheck} />
  );

  switch (step.phase) {
    case "idle":
      return (
        <div className="install-row">
          <Button size="sm" onClick={fetchRelease} data-testid="install-prepare">
            {t("actions.prepare")}
          </Button>
        </div>
      );
    case "fetching_release":
      return <BusyLine state="fetching_release" />;
    case "release":
      return (
        <>
          <p>{t("ccSwitch.intro")}</p>
          <ReleaseDetails release={step.release} />
          <div className="install-row">
            <DownloadButton onClick={() => void actions.download(target, step.release)} />
            <OpenPageButton address={page} label={t("actions.openReleasePage")} />
          </div>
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
    case "downloaded": {
      const usable = step.download.verified !== false;
      // Advice to get past the system's block is only for a file whose digest matched.
      const verified = step.download.verified === true;
      return (
        <>
          <DownloadOutcome download={step.download} />
          {usable && (
            <>
              <p className="install-manual__caption">{t("ccSwitch.afterDownload.title")}</p>
              <ol>
                <li>{t("ccSwitch.afterDownload.open")}</li>
                {verified && <li>{t(platform === "macos" ? "ccSwitch.afterDownload.macos" : "ccSwitch.afterDownload.windows")}</li>}
                <li>{t("ccSwitch.afterDownload.recheck")}</li>
              </ol>
            </>
          )}
          <div className="install-row">
            {usable && <OpenFileButton path={step.download.path} label={t("actions.openInstaller")} disabled={locked} unverified={step.download.verified !== true} />}
            <RecheckButton onClick={recheck} disabled={locked} />
            <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} disabled={locked} onClick={fetchRelease}>
              {t("actions.retry")}
            </Button>
            {usable && <InstallerBlockedButton diagnosis={blocked} disabled={locked} />}
          </div>
          {usable && <InstallerBlockedOutcome diagnosis={blocked} />}
          {feedback}
        </>
      );
    }
    case "done":
      return feedback;
    case "failed": {
      const release = step.release;
      const retry = step.stage === "download" && release ? () => void actions.download(target, release) : fetchRelease;
      return (
        <>
          <FailureAlert
            error={step.error}
            title={step.stage === "release" ? t("ccSwitch.fetchFailed") : step.error ? undefined : t("download.cancelled")}
            onRetry={retry}
            actions={<OpenPageButton address={page} label={t("actions.openReleasePage")} />}
          />
          <div className="install-row">
            <RecheckButton onClick={recheck} disabled={locked} />
          </div>
          {feedback}
        </>
      );
    }
    default:
      return (
        <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} onClick={fetchRelease}>
          {t("actions.retry")}
        </Button>
      );
  }
}
