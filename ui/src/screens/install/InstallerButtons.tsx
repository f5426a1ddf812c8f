import { Download, ExternalLink, FolderOpen, Globe, RefreshCw, Store } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { SystemUriTarget } from "../../bridge/types";
import { Button, type ButtonVariant } from "../../components/Button";
import { Checkbox } from "../../components/Checkbox";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { maskUrlPasswords } from "../../components/urlPassword";

export function DownloadButton({ onClick, label }: { onClick: () => void; label?: string }) {
  const { t } = useTranslation("install");
  return (
    <Button size="sm" leftIcon={<Icon of={Download} />} onClick={onClick} data-testid="install-download">
      {label ?? t("actions.download")}
    </Button>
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
    return open().catch((failure: unknown) => {
      if (mounted.current) setError(failure);
    });
  };
  return (
    <>
      <Button variant={variant} size="sm" leftIcon={leftIcon} disabled={disabled} title={title} opensOutside onClick={onClick} data-testid={testId}>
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
      title={maskUrlPasswords(address, "value")}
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
        <Checkbox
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
