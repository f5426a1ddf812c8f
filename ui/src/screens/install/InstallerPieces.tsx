import {
  ChevronDown,
  ChevronUp,
  Download,
  ExternalLink,
  FolderOpen,
  Globe,
  Play,
  RefreshCw,
  ShieldAlert,
  ShieldCheck,
  ShieldOff,
  ShieldX,
  Square,
  Store,
} from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { DownloadResult, InstallPlan, InstallerRelease, Platform, SystemUriTarget } from "../../bridge/types";
import { Button, type ButtonVariant } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { DefinitionList, type DefinitionItem } from "../../components/DefinitionList";
import { ErrorAlert } from "../../components/ErrorAlert";
import { formatBytes } from "../../components/format";
import { Icon } from "../../components/Icon";
import { ProgressBar } from "../../components/ProgressBar";
import { HelpLink } from "../../help/HelpLink";
import { lookup, lookupOr } from "../../i18n";
import { hasDigest } from "./installerPages";
import type { JobLog } from "./installQueueModel";
import { JobOutputPanel } from "./InstallPieces";
import { InstallPlanView } from "./InstallPlanView";

/** Where a release comes from, in words. */
export function useReleaseSourceText(release: InstallerRelease): string {
  const { t } = useTranslation("install");
  return lookupOr(t, `install:release.source.${release.source}`, {}, release.source);
}

export function ReleaseDetails({ release, extraRows = [] }: { release: InstallerRelease; extraRows?: DefinitionItem[] }) {
  const { t } = useTranslation("install");
  const source = useReleaseSourceText(release);
  const digest = hasDigest(release);
  return (
    <>
      <DefinitionList
        items={[
          { key: "version", label: t("release.version"), value: release.version, mono: true },
          { key: "asset", label: t("release.asset"), value: release.assetName, mono: true },
          { key: "source", label: t("release.sourceLabel"), value: source },
          ...extraRows,
          { key: "hash", label: t("release.hash"), value: t(digest ? "release.hashAvailable" : "release.hashMissing") },
        ]}
      />
      {!digest && (
        <Callout variant="warning" data-testid="release-hash-missing">
          {t("release.hashMissing")}
        </Callout>
      )}
    </>
  );
}

export function DownloadButton({ onClick, label }: { onClick: () => void; label?: string }) {
  const { t } = useTranslation("install");
  return (
    <Button size="sm" leftIcon={<Icon of={Download} />} onClick={onClick} data-testid="install-download">
      {label ?? t("actions.download")}
    </Button>
  );
}

export interface DownloadProgressViewProps {
  release: InstallerRelease;
  progress: { downloaded: number; total: number | null } | null;
  /** Stops the download; absent, the view offers no cancel. */
  onCancel?: () => void;
  cancelling?: boolean;
}

interface ConsentBoxProps {
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  testId: string;
}

/** The box the user ticks to go on with a file that could not be verified. */
function ConsentBox({ checked, disabled, onChange, label, testId }: ConsentBoxProps) {
  return (
    <label className="checkbox">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} data-testid={testId} />
      <span>{label}</span>
    </label>
  );
}

/** The bar fills when the size is known and moves without one; the download can be cancelled. */
export function DownloadProgressView({ release, progress, onCancel, cancelling = false }: DownloadProgressViewProps) {
  const { t } = useTranslation("install");
  const downloaded = progress?.downloaded ?? 0;
  const total = progress?.total ?? null;
  const sized = total !== null && total > 0;
  return (
    <div data-testid="download-progress" data-sized={sized}>
      <ProgressBar
        label={lookup(t, "download.downloading", { asset: release.assetName })}
        value={sized ? downloaded / total : null}
        detail={
          sized
            ? lookup(t, "download.sizeKnown", { downloaded: formatBytes(downloaded), total: formatBytes(total) })
            : lookup(t, "download.sizeUnknown", { downloaded: formatBytes(downloaded) })
        }
      />
      {onCancel && (
        <div className="install-row">
          <Button
            variant="secondary"
            size="sm"
            leftIcon={<Icon of={Square} />}
            loading={cancelling}
            disabled={cancelling}
            onClick={onCancel}
            data-testid="download-cancel"
          >
            {t("download.cancel")}
          </Button>
        </div>
      )}
    </div>
  );
}

export function VerificationBadge({ download }: { download: DownloadResult }) {
  const { t } = useTranslation("install");
  const [Glyph, key, tone] =
    download.verified === true
      ? [ShieldCheck, "download.verified", "success"]
      : download.verified === false
        ? [ShieldX, "download.verifiedFalse", "danger"]
        : [ShieldOff, "download.unverified", "warning"];
  return (
    <span className={`verification verification--${tone}`} data-testid="verification" data-verified={String(download.verified)}>
      <Icon of={Glyph} />
      {t(key)}
    </span>
  );
}

export function DownloadOutcome({ download }: { download: DownloadResult }) {
  const { t } = useTranslation("install");
  return (
    <Callout
      variant={download.verified === false ? "danger" : "success"}
      title={t("download.doneTitle")}
      data-testid="download-outcome"
    >
      <p className="download-outcome__path" data-selectable="">
        {lookup(t, "download.path", { path: download.path })}
      </p>
      <VerificationBadge download={download} />
    </Callout>
  );
}

export interface RunInstallerPanelProps {
  plan: InstallPlan;
  toolName: string;
  platform: Platform | null;
  /** Runs the plan; `acceptUnverified` carries the user's consent for a file without a digest. */
  onRun: (acceptUnverified: boolean) => void;
  /** The downloaded file could not be checked against a digest. */
  unverified?: boolean;
  starting?: boolean;
  disabled?: boolean;
}

/**
 * The command that runs a downloaded installer and its button. A file that could not be verified
 * runs only after the user ticks that they want to run it anyway.
 */
export function RunInstallerPanel({ plan, toolName, platform, onRun, unverified = false, starting = false, disabled = false }: RunInstallerPanelProps) {
  const { t } = useTranslation("install");
  const [consent, setConsent] = useState(false);
  return (
    <div className="run-installer" data-testid="run-installer">
      <InstallPlanView plan={plan} toolName={toolName} platform={platform} />
      {unverified && (
        <ConsentBox checked={consent} disabled={starting} onChange={setConsent} label={t("oneClick.unverifiedConsent")} testId="run-installer-consent" />
      )}
      <div className="install-row">
        <Button
          leftIcon={<Icon of={plan.requiresAdmin ? ShieldAlert : Play} />}
          loading={starting}
          disabled={disabled || (unverified && !consent)}
          onClick={() => {
            if (!starting) onRun(unverified && consent);
          }}
          data-testid="run-installer-button"
        >
          {t(plan.requiresAdmin ? "actions.installNowAdmin" : "actions.installNow")}
        </Button>
        <HelpLink sectionId="one-click" label={t("oneClick.whatHappens")} />
      </div>
    </div>
  );
}

export interface RunningInstallerPanelProps {
  plan: InstallPlan;
  toolName: string;
  platform: Platform | null;
  log: JobLog | null;
  cancelling: boolean;
  onCancel: () => void;
}

export function RunningInstallerPanel({ plan, toolName, platform, log, cancelling, onCancel }: RunningInstallerPanelProps) {
  const { t } = useTranslation("install");
  return (
    <>
      <InstallPlanView plan={plan} toolName={toolName} platform={platform} />
      {plan.requiresAdmin && <Callout variant="info">{t("oneClick.waitingForPrompt")}</Callout>}
      <JobOutputPanel log={log} open />
      <div className="install-row">
        <Button variant="secondary" size="sm" leftIcon={<Icon of={Square} />} loading={cancelling} onClick={onCancel} data-testid="install-cancel">
          {t("actions.cancel")}
        </Button>
      </div>
    </>
  );
}

export function RecheckButton({ onClick, disabled = false }: { onClick: () => void; disabled?: boolean }) {
  const { t } = useTranslation("install");
  return (
    <Button size="sm" leftIcon={<Icon of={RefreshCw} />} disabled={disabled} onClick={onClick} data-testid="install-recheck-button">
      {t("actions.installedRecheck")}
    </Button>
  );
}

/** A button whose command opens something outside the page; its failure shows on its own row. */
function OpenButton({
  open,
  label,
  leftIcon,
  variant,
  disabled,
  title,
  testId,
}: {
  open: () => Promise<unknown>;
  label: ReactNode;
  leftIcon: ReactNode;
  variant: ButtonVariant;
  disabled: boolean;
  title?: string;
  testId: string;
}) {
  const [error, setError] = useState<unknown>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const onClick = () => {
    setError(null);
    open().catch((failure: unknown) => {
      if (mounted.current) setError(failure);
    });
  };
  return (
    <>
      <Button variant={variant} size="sm" leftIcon={leftIcon} disabled={disabled} title={title} onClick={onClick} data-testid={testId}>
        {label}
      </Button>
      {error !== null && (
        <div className="install-row__error">
          <ErrorAlert error={error} />
        </div>
      )}
    </>
  );
}

export function OpenPageButton({ address, label, disabled = false }: { address: string; label: string; disabled?: boolean }) {
  return (
    <OpenButton
      open={() => api.openExternal(address)}
      label={label}
      leftIcon={<Icon of={ExternalLink} />}
      variant="secondary"
      disabled={disabled}
      title={address}
      testId="install-open-page"
    />
  );
}

export interface OpenFileButtonProps {
  path: string;
  label: string;
  disabled?: boolean;
  secondary?: boolean;
  /** The file could not be checked against a digest: the system would run it unchecked. */
  unverified?: boolean;
}

/**
 * Hands the downloaded file to the system, which runs an installer. A file that could not be
 * verified opens only after the user ticks that they want to open it anyway.
 */
export function OpenFileButton({ path, label, disabled = false, secondary = false, unverified = false }: OpenFileButtonProps) {
  const { t } = useTranslation("install");
  const [consent, setConsent] = useState(false);
  return (
    <>
      {unverified && (
        <ConsentBox
          checked={consent}
          disabled={disabled}
          onChange={setConsent}
          label={t("download.openUnverifiedConsent")}
          testId="install-open-file-consent"
        />
      )}
      <OpenButton
        open={() => api.openDownloadedFile(path, unverified && consent)}
        label={label}
        leftIcon={<Icon of={FolderOpen} />}
        variant={secondary ? "secondary" : "primary"}
        disabled={disabled || (unverified && !consent)}
        testId="install-open-file"
      />
    </>
  );
}

export interface SystemUriButtonProps {
  uri: SystemUriTarget;
  label: string;
  icon: "store" | "globe";
  variant?: ButtonVariant;
  disabled?: boolean;
}

export function SystemUriButton({ uri, label, icon: kind, variant = "secondary", disabled = false }: SystemUriButtonProps) {
  return (
    <OpenButton
      open={() => api.openSystemUri(uri)}
      label={label}
      leftIcon={<Icon of={kind === "store" ? Store : Globe} />}
      variant={variant}
      disabled={disabled}
      testId={`install-open-${uri}`}
    />
  );
}

export function RegionHint({ disabled = false }: { disabled?: boolean }) {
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

export interface NodeManualStepsProps {
  page: string;
  onRecheck: () => void;
  disabled?: boolean;
  openAtFirst?: boolean;
}

export function NodeManualSteps({ page, onRecheck, disabled = false, openAtFirst = false }: NodeManualStepsProps) {
  const { t } = useTranslation("install");
  const [open, setOpen] = useState(openAtFirst);
  return (
    <div className="install-manual" data-testid="node-manual">
      <Button
        variant="ghost"
        size="sm"
        aria-expanded={open}
        leftIcon={<Icon of={open ? ChevronUp : ChevronDown} />}
        onClick={() => setOpen(!open)}
        data-testid="node-manual-toggle"
      >
        {t("node.manual.title")}
      </Button>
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
            {lookup(t, "node.downloadPage", { url: page })}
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
