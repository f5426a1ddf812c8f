import { useTranslation } from "react-i18next";
import type { WizardStep } from "../bridge/types";
import { Callout } from "../components/Callout";
import { keyFor } from "../i18n/keys";
import { WizardNav } from "./WizardNav";
import { wizardStore } from "./wizardStore";

/** Stands in for a step whose screen is not part of this build yet. */
export function ScreenPlaceholder({ step }: { step: WizardStep }) {
  const { t } = useTranslation();
  const { back, next } = wizardStore.getState();
  return (
    <div className="screen" data-testid="screen-placeholder" data-step={step}>
      <h2 className="screen__title">{t(keyFor.step(step))}</h2>
      <Callout variant="warning" role="status">
        {t("placeholder.pending")}
      </Callout>
      <WizardNav onBack={back} onNext={step === "done" ? undefined : next} />
    </div>
  );
}
