import { Play, Stethoscope } from "lucide-react";
import { useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../app/appStore";
import { useStoredVerifyResults, useWizardStore, wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import type { Diagnosis, TerminalProcess, ToolKind, VerifyResult } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { Checkbox } from "../../components/Checkbox";
import { DiagnosisPanel } from "../../components/diagnosis/DiagnosisPanel";
import { mergeDiagnoses } from "../../components/diagnosis/diagnosisModel";
import { ErrorAlert } from "../../components/ErrorAlert";
import { FoldButton } from "../../components/FoldButton";
import { Icon } from "../../components/Icon";
import { plainInputProps } from "../../components/plainInputProps";
import { protocolDisplayName } from "../../components/protocolName";
import { GatewayCheckView } from "../../components/results/GatewayCheckView";
import { SecretInput } from "../../components/SecretInput";
import { keyFor } from "../../i18n/keys";
import { CliCheckView } from "./CliCheckView";
import { RunningTerminalsAlert } from "./RunningTerminalsAlert";
import {
  binaryNameFor,
  buildVerifySymptoms,
  gatewayDefaultsFor,
  gatewayFieldsMissing,
  isInsecureGatewayUrl,
  verifyRequest,
  verifyStepResultEvent,
} from "./verifyModel";

/**
 * One tool's verification: its command in a fresh session and, when asked, one request to the
 * gateway with a key typed for that request only. The key lives in this card alone and is
 * emptied as soon as the request leaves.
 */
export function VerifyToolCard({ tool }: { tool: ToolKind }) {
  const { t } = useTranslation();
  const config = useAppStore((state) => state.config);
  const stored = useWizardStore((state) => state.verifyResults[tool]);
  const snapshot = useWizardStore((state) => state.snapshot);
  const verifyResults = useStoredVerifyResults();
  const defaults = gatewayDefaultsFor(config, tool);
  const ids = useId();

  const [gatewayEnabled, setGatewayEnabled] = useState(false);
  const [baseUrl, setBaseUrl] = useState(defaults.baseUrl);
  const [model, setModel] = useState(defaults.model);
  const [apiKey, setApiKey] = useState("");
  const [missingShown, setMissingShown] = useState(false);
  const [diagnosisOpen, setDiagnosisOpen] = useState(() => stored !== undefined && !stored.ok);
  const [extraDiagnoses, setExtraDiagnoses] = useState<Diagnosis[]>([]);
  const [recheckedTerminals, setRecheckedTerminals] = useState<TerminalProcess[] | null>(null);
  const verifyStartedAt = useRef(0);

  const diagnoseRunner = useAsyncCommand(api.runDiagnose, { onSuccess: setExtraDiagnoses });
  const recheckRunner = useAsyncCommand(api.listRunningTerminals, { onSuccess: setRecheckedTerminals });
  const verifyRunner = useAsyncCommand(api.verifySetup, {
    onSuccess: (result: VerifyResult) => {
      wizardStore.getState().setVerifyResult(tool, result);
      // A diagnosis still running belongs to the result this one replaces.
      diagnoseRunner.reset();
      setExtraDiagnoses([]);
      setRecheckedTerminals(null);
      setDiagnosisOpen(!result.ok);
      void api.trackEvent(verifyStepResultEvent(result, performance.now() - verifyStartedAt.current)).catch(() => undefined);
    },
  });

  const fields = { enabled: gatewayEnabled, baseUrl, model, apiKey };
  const missing = gatewayFieldsMissing(fields);
  const insecure = gatewayEnabled && isInsecureGatewayUrl(baseUrl);
  const toolName = t(keyFor.tool(tool));
  const shownDiagnoses = stored ? mergeDiagnoses(stored.diagnoses, extraDiagnoses) : [];
  const shownTerminals = recheckedTerminals ?? stored?.runningTerminals ?? [];

  const verify = () => {
    if (missing) {
      setMissingShown(true);
      return;
    }
    setMissingShown(false);
    const request = verifyRequest(tool, fields, defaults.protocol);
    setApiKey("");
    verifyStartedAt.current = performance.now();
    void verifyRunner.run(request);
  };

  const runDiagnosis = () => {
    const result = wizardStore.getState().verifyResults[tool];
    if (!result) return;
    void diagnoseRunner.run({ symptoms: buildVerifySymptoms(result), snapshot: wizardStore.getState().snapshot });
  };

  const panelId = `${ids}-diagnosis`;
  const note =
    extraDiagnoses.length > 0
      ? t("verify:diagnosis.merged")
      : stored && !stored.ok
        ? t("verify:diagnosis.autoOpened")
        : undefined;

  return (
    <Card
      title={t("verify:card.title", { replace: { tool: toolName } })}
      description={t("verify:card.description", { replace: { command: `${binaryNameFor(config, tool)} --version` } })}
      className="verify-card"
      data-testid={`verify-card-${tool}`}
    >
      <div className="verify-card__body">
        <Checkbox
          checked={gatewayEnabled}
          onChange={setGatewayEnabled}
          label={t("verify:gateway.toggle")}
          testId="verify-gateway-toggle"
        />

        {gatewayEnabled && (
          <div className="verify-gateway" data-testid="verify-gateway">
            <p className="verify__small">{t("verify:gateway.description")}</p>
            <div className="value-field">
              <label htmlFor={`${ids}-url`} className="value-field__label">
                {t("verify:gateway.baseUrl")}
              </label>
              <input
                id={`${ids}-url`}
                type="text"
                className="text-input text-input--mono"
                value={baseUrl}
                onChange={(event) => setBaseUrl(event.target.value)}
                data-testid="verify-base-url"
                {...plainInputProps}
              />
            </div>
            {insecure && (
              <Callout variant="warning" data-testid="verify-not-https">
                {t("verify:gateway.notHttps")}
              </Callout>
            )}
            <div className="value-field">
              <label htmlFor={`${ids}-model`} className="value-field__label">
                {t("verify:gateway.model")}
              </label>
              <input
                id={`${ids}-model`}
                type="text"
                className="text-input"
                value={model}
                placeholder={t("verify:gateway.modelPlaceholder")}
                onChange={(event) => setModel(event.target.value)}
                data-testid="verify-model"
                {...plainInputProps}
              />
            </div>
            <SecretInput
              label={t("verify:gateway.apiKey")}
              value={apiKey}
              onChange={setApiKey}
              placeholder={t("verify:gateway.apiKeyPlaceholder")}
              showLabel={t("verify:gateway.show")}
              hideLabel={t("verify:gateway.hide")}
              note={t("verify:gateway.keyNote")}
              testId="verify-api-key"
              toggleTestId="verify-key-toggle"
            />
            <p className="verify__small">
              {t("verify:gateway.protocol", { replace: { protocol: protocolDisplayName(t, defaults.protocol) } })}
            </p>
            {missingShown && missing && (
              <Callout variant="warning" data-testid="verify-missing">
                {t("verify:gateway.missingFields")}
              </Callout>
            )}
          </div>
        )}

        <div className="action-row">
          <Button leftIcon={<Icon of={Play} />} loading={verifyRunner.loading} onClick={verify} data-testid="verify-run">
            {t(verifyRunner.loading ? "verify:actions.verifying" : stored ? "verify:actions.verifyAgain" : "verify:actions.verify")}
          </Button>
          {!stored && !verifyRunner.loading && <span className="verify__muted">{t("verify:card.notRun")}</span>}
        </div>

        {verifyRunner.error && <ErrorAlert error={verifyRunner.error} onRetry={verify} />}

        {stored && (
          <div className="verify-result" data-testid="verify-result" data-ok={stored.ok}>
            <Callout variant={stored.ok ? "success" : "danger"} role="status" data-testid="verify-overall">
              {t(stored.ok ? "verify:results.overallOk" : "verify:results.overallFail", { replace: { tool: toolName } })}
            </Callout>
            <CliCheckView cli={stored.cli} />
            <GatewayCheckView gateway={stored.gateway} />
            <RunningTerminalsAlert
              terminals={shownTerminals}
              onRecheck={() => void recheckRunner.run()}
              rechecking={recheckRunner.loading}
              rechecked={recheckedTerminals !== null}
            />
            {recheckRunner.error && <ErrorAlert error={recheckRunner.error} />}
            {(!stored.ok || shownDiagnoses.length > 0) && (
              <div>
                <FoldButton
                  variant="secondary"
                  open={diagnosisOpen}
                  onToggle={() => setDiagnosisOpen((open) => !open)}
                  aria-controls={panelId}
                  data-testid="verify-diagnosis-toggle"
                >
                  {t(diagnosisOpen ? "verify:actions.hideDiagnosis" : "verify:actions.showDiagnosis")}
                </FoldButton>
              </div>
            )}
            {(!stored.ok || shownDiagnoses.length > 0) && diagnosisOpen && (
              <DiagnosisPanel
                id={panelId}
                diagnoses={shownDiagnoses}
                snapshot={snapshot}
                verifyResults={verifyResults}
                onRerun={verify}
                note={note}
                headerActions={
                  <Button
                    variant="secondary"
                    size="sm"
                    leftIcon={<Icon of={Stethoscope} />}
                    loading={diagnoseRunner.loading}
                    onClick={runDiagnosis}
                    data-testid="verify-run-diagnosis"
                  >
                    {t(diagnoseRunner.loading ? "verify:actions.runningDiagnosis" : "verify:actions.runDiagnosis")}
                  </Button>
                }
              />
            )}
            {diagnoseRunner.error && <ErrorAlert error={diagnoseRunner.error} onRetry={runDiagnosis} />}
          </div>
        )}
      </div>
    </Card>
  );
}
