import { Stethoscope } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Diagnosis, EnvSnapshot, VerifyResult } from "../../bridge/types";
import { Card } from "../Card";
import { Icon } from "../Icon";
import { DiagnosisCard } from "./DiagnosisCard";
import { diagnosisKey, sortDiagnoses } from "./diagnosisModel";
import { ReportActions } from "./ReportActions";

export interface DiagnosisPanelProps {
  diagnoses: Diagnosis[];
  snapshot: EnvSnapshot | null;
  /** Every verification held, which the report carries too. */
  verifyResults: readonly VerifyResult[];
  onRerun?: () => void;
  headerActions?: ReactNode;
  note?: ReactNode;
  id?: string;
}

/** The findings of a diagnosis, most severe first, with the report to copy or export. */
export function DiagnosisPanel({ diagnoses, snapshot, verifyResults, onRerun, headerActions, note, id }: DiagnosisPanelProps) {
  const { t } = useTranslation();
  const sorted = sortDiagnoses(diagnoses);
  return (
    <Card
      id={id}
      role="region"
      aria-label={t("diagnose:panel.title")}
      className="diagnosis-panel"
      title={
        <span className="title-with-icon">
          <Icon of={Stethoscope} tone="brand" />
          {t("diagnose:panel.title")}
        </span>
      }
      description={t("diagnose:panel.description")}
      actions={headerActions}
      data-testid="diagnosis-panel"
    >
      <div className="diagnosis-panel__body">
        {note && <p className="diagnosis-panel__note" data-testid="diagnosis-note">{note}</p>}
        {sorted.length === 0 ? (
          <p className="diagnosis-panel__muted">{t("diagnose:panel.empty")}</p>
        ) : (
          <>
            <p className="diagnosis-panel__muted diagnosis-panel__count">
              {t("diagnose:panel.count", { replace: { count: sorted.length } })}
            </p>
            <ol className="diagnosis-panel__list">
              {sorted.map((diagnosis) => (
                <li key={diagnosisKey(diagnosis)}>
                  <DiagnosisCard diagnosis={diagnosis} onRerun={onRerun} />
                </li>
              ))}
            </ol>
          </>
        )}
        <ReportActions snapshot={snapshot} diagnoses={sorted} verifyResults={verifyResults} />
      </div>
    </Card>
  );
}
