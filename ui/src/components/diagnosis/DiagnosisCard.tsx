import { useTranslation } from "react-i18next";
import type { Diagnosis } from "../../bridge/types";
import { lookup, lookupOr } from "../../i18n";
import { keyFor } from "../../i18n/keys";
import { DefinitionList } from "../DefinitionList";
import { FixActions } from "../fixes/FixActions";
import { StatusBadge } from "../StatusBadge";
import { maskUrlPasswords } from "../urlPassword";
import { severityBadge } from "./diagnosisModel";

export interface DiagnosisCardProps {
  diagnosis: Diagnosis;
  onRerun?: () => void;
}

/** One finding: how severe, which fault, what it means, what to check in order, and the fixes. */
export function DiagnosisCard({ diagnosis, onRerun }: DiagnosisCardProps) {
  const { t } = useTranslation();
  const { code, checklist, actions } = diagnosis;
  // An address among the values (the gateway's, login and all) is drawn with its password masked,
  // in the details and in every text filled with it; the diagnosis itself keeps it whole.
  const params = Object.fromEntries(Object.entries(diagnosis.params).map(([key, value]) => [key, maskUrlPasswords(value, "value")]));
  // A checklist item has a text of its own for this fault, else the shared one.
  const stepText = (id: string) => lookupOr(t, `diagnose:${code}.steps.${id}`, params, lookup(t, `diagnose:steps.${id}`, params));
  const details = Object.entries(params).map(([key, value]) => ({
    key,
    label: lookupOr(t, `diagnose:params.${key}`, {}, key),
    value,
    mono: true,
  }));

  return (
    <article className="diagnosis-card" data-rule-id={diagnosis.ruleId} data-severity={diagnosis.severity} data-testid="diagnosis-card">
      <header className="diagnosis-card__header">
        <StatusBadge status={severityBadge[diagnosis.severity]} label={t(`diagnose:severity.${diagnosis.severity}`)} />
        <span className="diagnosis-card__rule">{t("diagnose:panel.ruleLabel", { replace: { ruleId: diagnosis.ruleId } })}</span>
      </header>
      <h4 className="diagnosis-card__title">{lookup(t, keyFor.diagnosisTitle(code), params)}</h4>
      <p className="diagnosis-card__explanation">{lookup(t, keyFor.diagnosisExplanation(code), params)}</p>
      {checklist.length > 0 && (
        <>
          <h5 className="diagnosis-card__heading">{t("diagnose:panel.checklist")}</h5>
          <ol className="diagnosis-card__checklist">
            {checklist.map((id) => (
              <li key={id} data-step-id={id}>
                {stepText(id)}
              </li>
            ))}
          </ol>
        </>
      )}
      {details.length > 0 && (
        <>
          <h5 className="diagnosis-card__heading">{t("diagnose:panel.details")}</h5>
          <DefinitionList items={details} />
        </>
      )}
      {actions.length > 0 && <FixActions fixes={actions} onRerun={onRerun} />}
    </article>
  );
}
