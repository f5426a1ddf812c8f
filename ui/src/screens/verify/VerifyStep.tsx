import { CircleCheck, SquareTerminal } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { WizardNav } from "../../app/WizardNav";
import { useWizardStore, wizardStore } from "../../app/wizardStore";
import { Callout } from "../../components/Callout";
import { Checkbox } from "../../components/Checkbox";
import { Icon } from "../../components/Icon";
import { allVerified } from "./verifyModel";
import { VerifyToolCard } from "./VerifyToolCard";

/**
 * The verify step (the diagnose step shows it too): each selected tool proven in a fresh session,
 * with a diagnosis of whatever failed. Next waits until every tool works, or the user chooses to
 * finish anyway.
 */
export function VerifyStep() {
  const { t } = useTranslation();
  const selectedTools = useWizardStore((state) => state.selectedTools);
  const verifyResults = useWizardStore((state) => state.verifyResults);
  const [finishAnyway, setFinishAnyway] = useState(false);
  const verified = allVerified(selectedTools, verifyResults);

  return (
    <div className="screen verify" data-testid="verify-step">
      <div>
        <h2 className="screen__title">{t("verify:title")}</h2>
        <p className="screen__intro">{t("verify:intro")}</p>
      </div>

      <Callout
        variant="warning"
        role="note"
        title={
          <span className="title-with-icon">
            <Icon of={SquareTerminal} />
            {t("verify:reminder.title")}
          </span>
        }
      >
        {t("verify:reminder.body")}
      </Callout>

      {selectedTools.map((tool) => (
        <VerifyToolCard key={tool} tool={tool} />
      ))}

      <WizardNav
        onBack={() => wizardStore.getState().back()}
        onNext={() => wizardStore.getState().next()}
        nextLabel={t("verify:footer.next")}
        nextDisabled={!verified && !finishAnyway}
        extra={
          verified ? (
            <span className="verify__all-ok icon-line" data-testid="verify-all-ok">
              <Icon of={CircleCheck} tone="success" />
              {t("verify:footer.allOk")}
            </span>
          ) : (
            <Checkbox
              checked={finishAnyway}
              onChange={setFinishAnyway}
              label={t("verify:actions.finishAnyway")}
              testId="verify-finish-anyway"
            />
          )
        }
      />
    </div>
  );
}
