import { Play, Stethoscope } from "lucide-react";
import { useId } from "react";
import { useTranslation } from "react-i18next";
import type { ToolKind } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { Checkbox } from "../../components/Checkbox";
import { DiagnosisPanel } from "../../components/diagnosis/DiagnosisPanel";
import { ErrorAlert } from "../../components/ErrorAlert";
import { FoldButton } from "../../components/FoldButton";
import { Icon } from "../../components/Icon";
import { InputRow } from "../../components/InputRow";
import { MaskedInput } from "../../components/MaskedTextField";
import { plainInputProps } from "../../components/plainInputProps";
import { protocolDisplayName } from "../../components/protocolName";
import { GatewayCheckView } from "../../components/results/GatewayCheckView";
import { SecretInput } from "../../components/SecretInput";
import { keyFor } from "../../i18n/keys";
import { CliCheckView } from "./CliCheckView";
import { RunningTerminalsAlert } from "./RunningTerminalsAlert";
import { useVerifyCard } from "./useVerifyCard";

const NOTE_KEYS = { merged: "verify:diagnosis.merged", autoOpened: "verify:diagnosis.autoOpened" } as const;

/**
 * The gateway test's fields of one tool's card, drawn inside the card: each field is named by its
 * label and the card's title, as the same fields stand on the other tool's card.
 */
function GatewayFields({ card }: { card: ReturnType<typeof useVerifyCard> }) {
  const { t } = useTranslation();
  const { fields } = card;
  const ids = useId();
  return (
    <div className="verify-gateway" data-testid="verify-gateway">
      <p className="verify__small">{t("verify:gateway.description")}</p>
      <InputRow
        label={t("verify:gateway.baseUrl")}
        inputId={`${ids}-url`}
        input={(naming) => (
          <MaskedInput
            {...naming}
            type="text"
            className="text-input text-input--mono"
            value={fields.baseUrl}
            onChange={(baseUrl) => card.edit({ baseUrl })}
            data-testid="verify-base-url"
            {...plainInputProps}
          />
        )}
      />
      {card.insecure && (
        <Callout variant="warning" data-testid="verify-not-https">
          {t("verify:gateway.notHttps")}
        </Callout>
      )}
      <InputRow
        label={t("verify:gateway.model")}
        inputId={`${ids}-model`}
        input={(naming) => (
          <input
            {...naming}
            type="text"
            className="text-input"
            value={fields.model}
            placeholder={t("verify:gateway.modelPlaceholder")}
            onChange={(event) => card.edit({ model: event.target.value })}
            data-testid="verify-model"
            {...plainInputProps}
          />
        )}
      />
      <SecretInput
        label={t("verify:gateway.apiKey")}
        value={fields.apiKey}
        onChange={(apiKey) => card.edit({ apiKey })}
        placeholder={t("verify:gateway.apiKeyPlaceholder")}
        showLabel={t("verify:gateway.show")}
        hideLabel={t("verify:gateway.hide")}
        note={t("verify:gateway.keyNote")}
        testId="verify-api-key"
        toggleTestId="verify-key-toggle"
      />
      <p className="verify__small">
        {t("verify:gateway.protocol", { replace: { protocol: protocolDisplayName(t, card.protocol) } })}
      </p>
      {card.missingShown && (
        <Callout variant="warning" data-testid="verify-missing">
          {t("verify:gateway.missingFields")}
        </Callout>
      )}
    </div>
  );
}

/** One tool's verification card: the optional gateway test, Verify, and the stored result with its diagnosis. */
export function VerifyToolCard({ tool }: { tool: ToolKind }) {
  const { t } = useTranslation();
  const card = useVerifyCard(tool);
  const { stored, fields, diagnosis } = card;
  const ids = useId();
  const toolName = t(keyFor.tool(tool));
  const panelId = `${ids}-diagnosis`;

  return (
    <Card
      title={t("verify:card.title", { replace: { tool: toolName } })}
      description={t("verify:card.description", { replace: { command: `${card.binaryName} --version` } })}
      subject={toolName}
      className="verify-card"
      data-testid={`verify-card-${tool}`}
    >
      <div className="verify-card__body">
        <Checkbox
          checked={fields.enabled}
          onChange={(enabled) => card.edit({ enabled })}
          label={t("verify:gateway.toggle")}
          testId="verify-gateway-toggle"
        />

        {fields.enabled && <GatewayFields card={card} />}

        <div className="action-row">
          <Button leftIcon={<Icon of={Play} />} loading={card.verifying} onClick={card.verify} data-testid="verify-run">
            {t(card.verifying ? "verify:actions.verifying" : stored ? "verify:actions.verifyAgain" : "verify:actions.verify")}
          </Button>
          {!stored && !card.verifying && <span className="verify__muted">{t("verify:card.notRun")}</span>}
        </div>

        {card.verifyError && <ErrorAlert error={card.verifyError} onRetry={card.verify} />}

        {stored && (
          <div className="verify-result" data-testid="verify-result" data-ok={stored.ok}>
            <Callout variant={stored.ok ? "success" : "danger"} role="status" data-testid="verify-overall">
              {t(stored.ok ? "verify:results.overallOk" : "verify:results.overallFail", { replace: { tool: toolName } })}
            </Callout>
            <CliCheckView cli={stored.cli} />
            <GatewayCheckView gateway={stored.gateway} />
            <RunningTerminalsAlert
              terminals={card.terminals}
              onRecheck={card.recheckTerminals}
              rechecking={card.rechecking}
              rechecked={card.rechecked}
            />
            {card.recheckError && <ErrorAlert error={card.recheckError} />}
            {diagnosis.offered && (
              <div>
                <FoldButton
                  variant="secondary"
                  open={card.diagnosisOpen}
                  onToggle={card.toggleDiagnosis}
                  aria-controls={panelId}
                  data-testid="verify-diagnosis-toggle"
                >
                  {t(card.diagnosisOpen ? "verify:actions.hideDiagnosis" : "verify:actions.showDiagnosis")}
                </FoldButton>
              </div>
            )}
            {diagnosis.offered && card.diagnosisOpen && (
              <DiagnosisPanel
                id={panelId}
                diagnoses={diagnosis.diagnoses}
                snapshot={card.snapshot}
                verifyResults={card.verifyResults}
                onRerun={card.verify}
                note={diagnosis.note ? t(NOTE_KEYS[diagnosis.note]) : undefined}
                headerActions={
                  <Button
                    variant="secondary"
                    size="sm"
                    leftIcon={<Icon of={Stethoscope} />}
                    loading={card.diagnosing}
                    onClick={card.runDiagnosis}
                    data-testid="verify-run-diagnosis"
                  >
                    {t(card.diagnosing ? "verify:actions.runningDiagnosis" : "verify:actions.runDiagnosis")}
                  </Button>
                }
              />
            )}
            {card.diagnoseError && <ErrorAlert error={card.diagnoseError} onRetry={card.runDiagnosis} />}
          </div>
        )}
      </div>
    </Card>
  );
}
