import { BookOpen, PartyPopper, RotateCcw } from "lucide-react";
import { useEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { telemetryConfigured, useAppStore } from "../../app/appStore";
import { startOver } from "../../app/installRequestStore";
import { useWizardStore, wizardStore } from "../../app/wizardStore";
import { trackEvent } from "../../bridge/telemetry";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Icon } from "../../components/Icon";
import { allToolsOk, launchOptionsFor, summarizeTools } from "./doneModel";
import { DoneToolRow } from "./DoneToolRow";
import { LaunchOption } from "./LaunchOption";

/**
 * The last step (its own chunk, loaded when the step is first shown): what was verified, how to
 * start working, and the ways on. It reads the wizard's state and runs no check of its own.
 */
export function DoneStep() {
  const { t } = useTranslation();
  const selectedTools = useWizardStore((state) => state.selectedTools);
  const verifyResults = useWizardStore((state) => state.verifyResults);
  const config = useAppStore((state) => state.config);

  const summaries = useMemo(() => summarizeTools(selectedTools, verifyResults), [selectedTools, verifyResults]);
  const allOk = allToolsOk(summaries);
  const launchOptions = launchOptionsFor(selectedTools);
  const contact = config?.company.supportContact?.trim() ?? "";
  const withEndpoint = telemetryConfigured(config);

  // The end of the wizard is reported once per opening of the screen, with the outcome of that moment.
  const reported = useRef(false);
  useEffect(() => {
    if (!withEndpoint || reported.current) return;
    reported.current = true;
    void trackEvent("wizard_done", { step: "done", status: allOk ? "ok" : "fail" });
  }, [withEndpoint, allOk]);

  return (
    <div className="screen done" data-testid="done-step">
      <h2 className="screen__title title-with-icon">
        <Icon of={PartyPopper} tone="success" />
        {t("done.title")}
      </h2>

      <Card title={t("done.summary")} data-testid="done-summary">
        {summaries.length === 0 ? (
          <p className="done__muted">{t("help:done.noTools")}</p>
        ) : (
          <ul className="done__tools">
            {summaries.map((summary) => (
              <DoneToolRow key={summary.tool} summary={summary} />
            ))}
          </ul>
        )}
      </Card>

      <Card title={t("done.launch.title")} description={t("done.launch.description")} data-testid="done-launch">
        <div className="done__launch">
          {launchOptions.map((option) => (
            <LaunchOption key={option} option={option} />
          ))}
        </div>
        <p className="done__hint" data-testid="done-help-hint">
          {contact === "" ? t("done.helpHintNoContact") : t("done.helpHint", { replace: { contact } })}
        </p>
        <p className="done__muted">{t("help:done.wrapUp")}</p>
      </Card>

      <div className="done__bar">
        <Button
          variant="secondary"
          leftIcon={<Icon of={RotateCcw} />}
          onClick={startOver}
          data-testid="done-start-over"
        >
          {t("actions.startOver")}
        </Button>
        <Button
          variant="secondary"
          leftIcon={<Icon of={BookOpen} />}
          onClick={() => wizardStore.getState().openHelp("faq")}
          data-testid="done-open-help"
        >
          {t("help.openPanel")}
        </Button>
      </div>
    </div>
  );
}
