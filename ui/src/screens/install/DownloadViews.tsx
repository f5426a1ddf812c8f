import { ShieldCheck, ShieldOff, ShieldX, Square } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { DownloadResult, InstallerRelease } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { DefinitionList, type DefinitionItem } from "../../components/DefinitionList";
import { formatBytes } from "../../components/format";
import { Icon } from "../../components/Icon";
import { ProgressBar } from "../../components/ProgressBar";
import { lookup, lookupOr } from "../../i18n";
import { hasDigest } from "./installerPages";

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

export interface DownloadProgressViewProps {
  release: InstallerRelease;
  progress: { downloaded: number; total: number | null } | null;
  /** Stops the download; absent, the view offers no cancel. */
  onCancel?: () => void;
  cancelling?: boolean;
}

/** The bar fills when the size is known and moves without one; the download can be cancelled. */
export function DownloadProgressView({ release, progress, onCancel, cancelling = false }: DownloadProgressViewProps) {
  const { t } = useTranslation("install");
  const downloaded = progress?.downloaded ?? 0;
  const total = progress?.total ?? null;
  const sized = total !== null && total > 0;
  return (
    <div className="download-progress" data-testid="download-progress" data-sized={sized}>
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
