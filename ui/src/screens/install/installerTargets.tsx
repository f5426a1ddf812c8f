import { Download, RefreshCw } from "lucide-react";
import { useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import type { DownloadResult, InstallerRelease } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { FoldButton } from "../../components/FoldButton";
import { Icon } from "../../components/Icon";
import { maskUrlPasswords } from "../../components/urlPassword";
import { lookup } from "../../i18n";
import { DownloadOutcome, ReleaseDetails, useReleaseSourceText } from "./DownloadViews";
import type { FlowProps } from "./flowProps";
import {
  InstallerBlockedButton,
  InstallerBlockedOutcome,
  useInstallerBlockedDiagnosis,
  type InstallerBlockedDiagnosis,
} from "./InstallerBlocked";
import { DownloadButton, OpenFileButton, OpenPageButton, RecheckButton, SystemUriButton } from "./InstallerButtons";
import { InstallerFlow, type InstallerTarget, type InstallerView } from "./InstallerFlow";
import { ccSwitchPage, codexAppPage, nodeDownloadPage } from "./installerPages";
import { stepRelease } from "./installQueueModel";

/** The button that looks the installer up. */
function PrepareButton({ view, label }: { view: InstallerView; label: string }) {
  return (
    <Button size="sm" onClick={view.fetchRelease} data-testid="install-prepare">
      {label}
    </Button>
  );
}

function SourceChosen({ release }: { release: InstallerRelease }) {
  const { t } = useTranslation("install");
  const source = useReleaseSourceText(release);
  return <p className="install-small">{lookup(t, "node.oneClick.sourceChosen", { source })}</p>;
}

// Keyed by how it opens: a card that fails right after it was idle shows the steps open, not the
// closed list it kept from before.
const nodeManual = ({ page, recheck, locked }: InstallerView, open: boolean) => (
  <NodeManualSteps key={open ? "open" : "closed"} page={page} onRecheck={recheck} disabled={locked} openAtFirst={open} />
);

/** Node.js from its verified installer, or by hand from the download page of the release's mirror. */
export const nodeInstaller: InstallerTarget = {
  recheckKeys: { passed: "node.recheckPassed", notPassed: "node.recheckNotPassed" },
  page: (config, step) => nodeDownloadPage(config, stepRelease(step)?.source ?? null),
  openLabelKey: () => "actions.openInstaller",
  fetchFailedKey: "node.oneClick.fetchFailed",
  downloadFailedKey: "installer.downloadFailed",
  idle: (view) => (
    <>
      <div className="install-row">
        <PrepareButton view={view} label={view.t("actions.prepareOneClick")} />
        {view.help}
      </div>
      {nodeManual(view, false)}
    </>
  ),
  release: (view, release) => (
    <>
      <p data-state-message="">{view.t("node.oneClick.intro")}</p>
      <ReleaseDetails release={release} />
      <SourceChosen release={release} />
      {release.requiresAdmin && <p>{view.t("node.oneClick.adminAhead")}</p>}
      <div className="install-row">
        <DownloadButton onClick={() => view.download(release)} />
        {view.help}
      </div>
      {nodeManual(view, false)}
      {view.feedback}
    </>
  ),
  manual: nodeManual,
};

const codexAppDownloadLabel = ({ t, platform }: InstallerView) =>
  t(platform === "windows" ? "codexApp.actions.downloadOffline" : "codexApp.actions.downloadAndInstall");

/** The ways to the Codex desktop client: the Store, the offline package, or the download page. */
function codexAppChoices(view: InstallerView) {
  const { t, platform, locked } = view;
  const windows = platform === "windows";
  return (
    <>
      <div className="install-row">
        {windows && (
          <SystemUriButton uri="ms_store_codex_app" icon="store" variant="primary" label={t("codexApp.actions.openStore")} disabled={locked} />
        )}
        {windows || platform === "macos" ? (
          <Button
            variant={windows ? "secondary" : "primary"}
            size="sm"
            leftIcon={<Icon of={Download} />}
            disabled={locked}
            onClick={view.fetchRelease}
            data-testid="install-prepare"
          >
            {codexAppDownloadLabel(view)}
          </Button>
        ) : (
          <OpenPageButton address={view.page} label={t("actions.openDownloadPage")} disabled={locked} />
        )}
        <RecheckButton onClick={view.recheck} disabled={locked} />
        {view.help}
      </div>
      {windows && <RegionHint disabled={locked} />}
    </>
  );
}

/** The Codex desktop client: the Store, the offline package, or the download page. */
export const codexAppInstaller: InstallerTarget = {
  recheckKeys: { passed: "codexApp.recheckPassed", notPassed: "codexApp.recheckNotPassed" },
  page: (config) => codexAppPage(config),
  openLabelKey: (platform) => (platform === "macos" ? "codexApp.actions.openImage" : "codexApp.actions.openPackage"),
  fetchFailedKey: "codexApp.fetchFailed",
  downloadFailedKey: "installer.downloadFailed",
  failurePage: { labelKey: "actions.openDownloadPage", stages: ["release"] },
  idle: (view) => (
    <>
      <p data-state-message="">{view.t("codexApp.intro")}</p>
      {codexAppChoices(view)}
      {view.feedback}
    </>
  ),
  release: (view, release) => {
    const { t, platform, locked } = view;
    const macos = platform === "macos";
    return (
      <>
        <p data-state-message="">{t("codexApp.intro")}</p>
        <ReleaseDetails
          release={release}
          extraRows={[{ key: "size", label: t("codexApp.release.size"), value: t(macos ? "codexApp.release.sizeDmg" : "codexApp.release.sizeMsix") }]}
        />
        <p>{t(macos ? "codexApp.afterDownload.macos" : "codexApp.afterDownload.windows")}</p>
        <div className="install-row">
          <DownloadButton label={codexAppDownloadLabel(view)} onClick={() => view.download(release)} />
          {view.help}
        </div>
        <div className="install-row">
          <RecheckButton onClick={view.recheck} disabled={locked} />
        </div>
        {view.feedback}
      </>
    );
  },
  choices: codexAppChoices,
};

/** CC Switch's downloaded installer, handed to the user to open, with help when the system blocks it. */
function ccSwitchDownloaded(view: InstallerView, download: DownloadResult, blocked: InstallerBlockedDiagnosis) {
  const { t, locked, platform } = view;
  const usable = download.verified !== false;
  return (
    <>
      <DownloadOutcome download={download} />
      {usable && (
        <>
          <p className="install-manual__caption">{t("ccSwitch.afterDownload.title")}</p>
          <ol>
            <li>{t("ccSwitch.afterDownload.open")}</li>
            <li>{t(platform === "macos" ? "ccSwitch.afterDownload.macos" : "ccSwitch.afterDownload.windows")}</li>
            <li>{t("ccSwitch.afterDownload.recheck")}</li>
          </ol>
        </>
      )}
      <div className="install-row">
        {usable && <OpenFileButton path={download.path} label={t("actions.openInstaller")} disabled={locked} unverified={download.verified !== true} />}
        <RecheckButton onClick={view.recheck} disabled={locked} />
        <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} disabled={locked} onClick={view.fetchRelease}>
          {t("actions.retry")}
        </Button>
        {usable && <InstallerBlockedButton diagnosis={blocked} disabled={locked} />}
      </div>
      {usable && <InstallerBlockedOutcome diagnosis={blocked} />}
      {view.feedback}
    </>
  );
}

/**
 * CC Switch: its verified installer is handed to the user to open. The diagnosis of a blocked
 * installer belongs to the card, so it is passed in rather than kept by one phase's view.
 */
export const ccSwitchInstaller = (blocked: InstallerBlockedDiagnosis): InstallerTarget => ({
  recheckKeys: { passed: "ccSwitch.recheckPassed", notPassed: "ccSwitch.recheckNotPassed" },
  page: (config) => ccSwitchPage(config),
  openLabelKey: () => "actions.openInstaller",
  fetchFailedKey: "ccSwitch.fetchFailed",
  failurePage: { labelKey: "actions.openReleasePage", stages: ["release", "download"] },
  idle: (view) => (
    <div className="install-row">
      <PrepareButton view={view} label={view.t("actions.prepare")} />
    </div>
  ),
  release: (view, release) => (
    <>
      <p data-state-message="">{view.t("ccSwitch.intro")}</p>
      <ReleaseDetails release={release} />
      <div className="install-row">
        <DownloadButton onClick={() => view.download(release)} />
        <OpenPageButton address={view.page} label={view.t("actions.openReleasePage")} />
      </div>
    </>
  ),
  downloaded: (view, download) => ccSwitchDownloaded(view, download, blocked),
});

function CcSwitchInstall(props: FlowProps) {
  // The diagnosis of a blocked installer outlives the phases, as the card does.
  const blocked = useInstallerBlockedDiagnosis();
  return <InstallerFlow {...props} settings={ccSwitchInstaller(blocked)} />;
}

/** The flow of each installer target's card. */
export const installerFlows: Record<"node" | "codex-app" | "cc-switch", ComponentType<FlowProps>> = {
  node: (props) => <InstallerFlow {...props} settings={nodeInstaller} />,
  "codex-app": (props) => <InstallerFlow {...props} settings={codexAppInstaller} />,
  "cc-switch": CcSwitchInstall,
};

function RegionHint({ disabled = false }: { disabled?: boolean }) {
  const { t } = useTranslation("install");
  return (
    <Callout variant="info" title={t("codexApp.region.title")} data-testid="region-hint">
      <p>{t("codexApp.region.body")}</p>
      <ol>
        <li>{t("codexApp.region.step1")}</li>
        <li>{t("codexApp.region.step2")}</li>
        <li>{t("codexApp.region.step3")}</li>
      </ol>
      <div className="install-row">
        <SystemUriButton
          uri="windows_region_settings"
          icon="globe"
          label={t("codexApp.actions.openRegionSettings")}
          disabled={disabled}
        />
      </div>
    </Callout>
  );
}

interface NodeManualStepsProps {
  page: string;
  onRecheck: () => void;
  disabled?: boolean;
  openAtFirst?: boolean;
}

function NodeManualSteps({ page, onRecheck, disabled = false, openAtFirst = false }: NodeManualStepsProps) {
  const { t } = useTranslation("install");
  const [open, setOpen] = useState(openAtFirst);
  return (
    <div className="install-manual" data-testid="node-manual">
      <FoldButton open={open} onToggle={() => setOpen(!open)} data-testid="node-manual-toggle">
        {t("node.manual.title")}
      </FoldButton>
      {open && (
        <div className="install-manual__body">
          <p className="install-manual__caption">{t("node.steps.title")}</p>
          <ol>
            <li>{t("node.steps.open")}</li>
            <li>{t("node.steps.run")}</li>
            <li>{t("node.steps.close")}</li>
            <li>{t("node.steps.recheck")}</li>
          </ol>
          <p className="install-small" data-selectable="">
            {lookup(t, "node.downloadPage", { url: maskUrlPasswords(page, "value") })}
          </p>
          <div className="install-row">
            <OpenPageButton address={page} label={t("actions.openDownloadPage")} disabled={disabled} />
            <RecheckButton onClick={onRecheck} disabled={disabled} />
          </div>
        </div>
      )}
    </div>
  );
}
