import { ClipboardCopy, FileDown, ShieldCheck } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorAlert } from "../ErrorAlert";
import type { Diagnosis, EnvSnapshot, VerifyResult } from "../../bridge/types";
import { Button } from "../Button";
import { Icon } from "../Icon";
import { SteadyLabel } from "../SteadyLabel";
import { useCopy } from "../useCopy";
import { buildReportMarkdown, exportReport, type ExportOutcome } from "./report";

export interface ReportActionsProps {
  snapshot: EnvSnapshot | null;
  diagnoses: Diagnosis[];
  /** Every verification held, which the report carries too. */
  verifyResults: readonly VerifyResult[];
}

type Busy = "copy" | "export" | null;

// Stands for the path while the sentence is looked up, so that the path itself can be marked
// selectable wherever the language puts it.
const PATH_MARK = "\u0000path\u0000";

function SavedLine({ path }: { path: string }) {
  const { t } = useTranslation();
  const [before, after = ""] = t("diagnose:panel.exported", { replace: { path: PATH_MARK } }).split(PATH_MARK);
  return (
    <>
      {before}
      <span className="report-actions__path" data-selectable="">
        {path}
      </span>
      {after}
    </>
  );
}

/** Copy of the diagnostic report to the clipboard, or its export to a Markdown file. */
export function ReportActions({ snapshot, diagnoses, verifyResults }: ReportActionsProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<Busy>(null);
  const [outcome, setOutcome] = useState<ExportOutcome | null>(null);
  const [error, setError] = useState<unknown>(null);
  const { copied, failed, copy } = useCopy();
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const act = async (kind: Exclude<Busy, null>, work: () => Promise<ExportOutcome | null>) => {
    setBusy(kind);
    setError(null);
    setOutcome(null);
    try {
      const result = await work();
      if (open.current) setOutcome(result);
    } catch (failure) {
      // A bare rejection still shows as an error.
      if (open.current) setError(() => failure ?? "");
    } finally {
      if (open.current) setBusy(null);
    }
  };

  const copyReport = () =>
    act("copy", async () => {
      await copy(await buildReportMarkdown(snapshot, diagnoses, verifyResults));
      return null;
    });
  const exportToFile = () => act("export", () => exportReport(snapshot, diagnoses, verifyResults));

  return (
    <footer className="report-actions" data-testid="report-actions">
      <p className="report-actions__note icon-line">
        <Icon of={ShieldCheck} size="sm" />
        {t("diagnose:panel.redactedNote")}
      </p>
      <div className="action-row">
        <Button
          variant="secondary"
          size="sm"
          leftIcon={<Icon of={ClipboardCopy} />}
          loading={busy === "copy"}
          disabled={busy !== null}
          onClick={() => void copyReport()}
          data-testid="report-copy"
        >
          <SteadyLabel labels={[t("diagnose:panel.copyReport"), t("diagnose:panel.copied")]} shown={t(copied ? "diagnose:panel.copied" : "diagnose:panel.copyReport")} />
        </Button>
        <Button
          variant="secondary"
          size="sm"
          leftIcon={<Icon of={FileDown} />}
          loading={busy === "export"}
          disabled={busy !== null}
          opensOutside
          onClick={() => void exportToFile()}
          data-testid="report-export"
        >
          {t(busy === "export" ? "diagnose:panel.exporting" : "diagnose:panel.exportReport")}
        </Button>
      </div>
      <div className="report-actions__status" role="status" aria-live="polite" data-testid="report-status">
        {failed && <p className="report-actions__failed">{t("ui.copyFailed")}</p>}
        {outcome?.kind === "saved" && (
          <p data-testid="report-saved">
            <SavedLine path={outcome.path} />
          </p>
        )}
        {outcome?.kind === "cancelled" && <p data-testid="report-cancelled">{t("diagnose:panel.exportCancelled")}</p>}
      </div>
      {error !== null && <ErrorAlert error={error} title={t("diagnose:panel.reportError")} />}
    </footer>
  );
}
