import { useTranslation } from "react-i18next";
import { Callout, type CalloutVariant } from "../../components/Callout";
import { Spinner } from "../../components/Spinner";
import type { CheckStatus } from "../../bridge/types";
import type { CheckSummaryCounts } from "./envCheckModel";

const VARIANT: Record<CheckStatus, CalloutVariant> = { pass: "success", warn: "warning", fail: "danger", skipped: "info" };

/** The line above the rows; announced politely whatever its colour. */
export function CheckSummary({ summary, running }: { summary: CheckSummaryCounts; running: boolean }) {
  const { t } = useTranslation();
  const values = { ...summary };
  return (
    <Callout
      variant={running ? "info" : VARIANT[summary.overall]}
      hideIcon={running}
      role="status"
      aria-live="polite"
      data-testid="check-summary"
      data-overall={running ? "running" : summary.overall}
    >
      {running ? (
        <span className="check-summary__running">
          <Spinner size="sm" decorative />
          {t("checks:summary.running", { replace: values })}
        </span>
      ) : (
        t(`checks:summary.${summary.overall}`, { replace: values })
      )}
    </Callout>
  );
}
