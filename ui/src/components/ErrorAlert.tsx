import { RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatErrorText, normalizeError } from "../bridge/errors";
import { Button } from "./Button";
import { Callout } from "./Callout";
import { Icon } from "./Icon";

export interface ErrorAlertProps {
  error: unknown;
  title?: ReactNode;
  onRetry?: () => void;
  retryLabel?: ReactNode;
  /** The retry opens something outside the window or runs an installer. */
  retryOpensOutside?: boolean;
  actions?: ReactNode;
  className?: string;
}

/** The one way a screen shows a failure. */
export function ErrorAlert({ error, title, onRetry, retryLabel, retryOpensOutside = false, actions, className }: ErrorAlertProps) {
  const { t } = useTranslation();
  if (error === null || error === undefined) return null;
  const record = normalizeError(error);
  const hasActions = Boolean(onRetry) || Boolean(actions);
  return (
    <Callout
      variant="danger"
      role="alert"
      title={title ?? t("errors.title")}
      data-error-code={record.code}
      className={className}
      actions={
        hasActions ? (
          <>
            {onRetry && (
              <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} opensOutside={retryOpensOutside} onClick={onRetry}>
                {retryLabel ?? t("actions.retry")}
              </Button>
            )}
            {actions}
          </>
        ) : undefined
      }
    >
      <p className="error-alert__text">{formatErrorText(t, error)}</p>
      {record.code !== "other" && (
        <p className="error-alert__code">{t("ui.errorCode", { replace: { code: record.code } })}</p>
      )}
    </Callout>
  );
}
