import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import type { ErrorRecord } from "../../bridge/errors";
import type { CheckId, CheckResult, InstallTarget } from "../../bridge/types";
import { ActsOn } from "../../components/actsOn";
import { ErrorAlert } from "../../components/ErrorAlert";
import { FixActions } from "../../components/fixes/FixActions";
import { RemediationOutcome, type RemediationOutcomeRecord } from "../../components/fixes/RemediationOutcome";
import { FoldButton } from "../../components/FoldButton";
import { formatDuration } from "../../components/format";
import { checkResultText } from "../../components/results/checkResults";
import { StatusBadge } from "../../components/StatusBadge";
import { keyFor } from "../../i18n/keys";
import type { CheckRowStatus } from "./envCheckModel";

export interface CheckRowProps {
  id: CheckId;
  status: CheckRowStatus;
  result: CheckResult | null;
  error?: ErrorRecord;
  onRerun: (id: CheckId) => void;
  onInstall: (target: InstallTarget) => void;
}

/** One check: status, text, details and fixes; while it runs only the status is shown. */
export function CheckRow({ id, status, result, error, onRerun, onInstall }: CheckRowProps) {
  const { t } = useTranslation();
  // Kept while the screen is open, across re-runs of this row and full runs.
  const [detailsOpen, setDetailsOpen] = useState(false);
  // Every repair's outcome ends with what the user still has to do (reopen the terminals), so
  // it stays readable through the re-check it causes, until the next repair or until the user
  // puts it away.
  const [kept, setKept] = useState<RemediationOutcomeRecord | null>(null);
  const detailsId = useId();
  const titleId = useId();
  const waiting = status === "running" || status === "pending";
  const shown = waiting ? null : result;
  const details = result?.details ?? [];

  return (
    <li className="check-row" data-focus-group="" data-check-id={id} data-status={status} data-testid={`check-row-${id}`}>
      {/* Its controls (details, fixes, retry) act on the check its title names. */}
      <ActsOn.Provider value={titleId}>
        <div className="check-row__header">
          <StatusBadge status={status} />
          <span id={titleId} className="check-row__title">
            {t(keyFor.checkTitle(id))}
          </span>
          {shown && (
            <span className="check-row__duration">
              {t("checks:screen.duration", { replace: { duration: formatDuration(shown.durationMs) } })}
            </span>
          )}
        </div>
        {status === "running" && <p className="check-row__muted">{t("checks:screen.checking")}</p>}
        {status === "pending" && <p className="check-row__muted">{t("status.pending")}</p>}
        {shown && (
          <p className="check-row__text" data-testid="check-row-text">
            {checkResultText(t, shown)}
          </p>
        )}
        {details.length > 0 && (
          <>
            <FoldButton
              className="check-row__details-toggle"
              open={detailsOpen}
              onToggle={() => setDetailsOpen((open) => !open)}
              aria-controls={detailsId}
              data-testid="check-details-toggle"
            >
              {detailsOpen ? t("checks:screen.details.hide") : t("checks:screen.details.show")}
            </FoldButton>
            <pre id={detailsId} className="code-block check-row__details" data-selectable="" hidden={!detailsOpen}>
              {details.join("\n")}
            </pre>
          </>
        )}
        {kept !== null && <RemediationOutcome outcome={kept} onDismiss={() => setKept(null)} />}
        {shown && (
          <FixActions
            fixes={shown.fixes}
            onRerun={() => onRerun(id)}
            onInstall={onInstall}
            onOutcome={setKept}
          />
        )}
        {error && (
          <div data-testid="check-row-error">
            <ErrorAlert error={error} onRetry={() => onRerun(id)} />
          </div>
        )}
      </ActsOn.Provider>
    </li>
  );
}
