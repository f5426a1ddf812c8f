import { Check, Pencil, Plug, RotateCcw } from "lucide-react";
import { memo, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { GatewayProtocol, GuideBranch, GuidePreset, ToolKind } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { cx } from "../../components/cx";
import { ErrorAlert } from "../../components/ErrorAlert";
import { holdFocusOn } from "../../components/focusKeeper";
import { Icon } from "../../components/Icon";
import { InputRow } from "../../components/InputRow";
import { MaskedInput } from "../../components/MaskedTextField";
import { focusFromPage } from "../../components/onePress";
import { plainInputProps } from "../../components/plainInputProps";
import { protocolDisplayName } from "../../components/protocolName";
import { SecretInput } from "../../components/SecretInput";
import { ValueField } from "../../components/ValueField";
import { ConnectivityReportView } from "./ConnectivityReportView";
import { probeReady, probeRequest, type GatewayValues } from "./guideModel";

interface EditableValueRowProps {
  label: ReactNode;
  value: string;
  presetValue: string;
  onChange: (text: string) => void;
  mono?: boolean;
  hint?: ReactNode;
  testId: string;
}

/**
 * A value shown ready to copy, which the user may switch to editing; what was typed stays. The input
 * draws an address's password masked while the user is not typing in it. Switching carries the
 * keyboard focus along: into the input, caret at the end, and back to the value shown, from which
 * Tab reaches the row's Edit (on Edit itself, one more press would open the editor again).
 */
const EditableValueRow = memo(function EditableValueRow({ label, value, presetValue, onChange, mono = true, hint, testId }: EditableValueRowProps) {
  const { t } = useTranslation("guide");
  const [editing, setEditing] = useState(false);
  const inputId = useId();
  const view = useRef<HTMLDivElement>(null);
  // Set by a switch the user made, so that the row takes the focus only then and not when it first appears.
  const moveFocus = useRef(false);

  const switchTo = (next: boolean) => {
    moveFocus.current = true;
    setEditing(next);
  };

  // Before the frame is drawn: the element that had the focus is gone, and the focus would be left
  // on the page's body.
  useLayoutEffect(() => {
    if (!moveFocus.current) return;
    moveFocus.current = false;
    if (!editing) {
      holdFocusOn(view.current?.querySelector<HTMLElement>(".value-field__value") ?? null);
      return;
    }
    const input = document.getElementById(inputId);
    focusFromPage(input);
    if (input instanceof HTMLInputElement) input.setSelectionRange(input.value.length, input.value.length);
  }, [editing, inputId]);

  // Enter and Escape in the input finish editing as Done does; not while a character is being composed.
  const onInputKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing || (event.key !== "Enter" && event.key !== "Escape")) return;
    event.preventDefault();
    switchTo(false);
  };

  if (!editing) {
    return (
      <div data-testid={testId} data-mode="view" ref={view}>
        <ValueField
          label={label}
          value={value}
          mono={mono}
          hint={hint}
          actions={
            <Button
              variant="secondary"
              size="sm"
              leftIcon={<Icon of={Pencil} />}
              onClick={() => switchTo(true)}
              data-testid={`${testId}-edit`}
            >
              {t("values.edit")}
            </Button>
          }
        />
      </div>
    );
  }
  return (
    <InputRow
      label={label}
      inputId={inputId}
      below={hint && <p className="value-field__hint">{hint}</p>}
      data-testid={testId}
      data-mode="edit"
      input={(naming) => (
        <MaskedInput
          {...naming}
          type="text"
          className={cx("text-input", mono && "text-input--mono")}
          value={value}
          onChange={onChange}
          onKeyDown={onInputKeyDown}
          data-testid={`${testId}-input`}
          {...plainInputProps}
        />
      )}
    >
      <Button
        variant="secondary"
        size="sm"
        leftIcon={<Icon of={RotateCcw} />}
        disabled={value === presetValue}
        onClick={() => {
          // The press disables the button: the focus goes on in the input, before it could fall to the page.
          focusFromPage(document.getElementById(inputId));
          onChange(presetValue);
        }}
        data-testid={`${testId}-reset`}
      >
        {t("values.resetToPreset")}
      </Button>
      <Button
        size="sm"
        leftIcon={<Icon of={Check} />}
        onClick={() => switchTo(false)}
        data-testid={`${testId}-done`}
      >
        {t("values.doneEditing")}
      </Button>
    </InputRow>
  );
});

export interface GatewayValuesFormProps {
  tool: ToolKind;
  preset: GuidePreset;
  branch: GuideBranch | null;
  probeProtocol: GatewayProtocol;
  values: GatewayValues;
  onProviderNameChange: (text: string) => void;
  onBaseUrlChange: (text: string) => void;
  onModelChange: (text: string) => void;
  onApiKeyChange: (text: string) => void;
}

/** The values to enter into CC Switch, the key, and a test of them against the gateway. */
export function GatewayValuesForm(props: GatewayValuesFormProps) {
  const { tool, preset, branch, probeProtocol, values } = props;
  const { t } = useTranslation("guide");
  const test = useAsyncCommand(api.testConnectivity);
  const probe = { baseUrl: values.baseUrl, apiKey: values.apiKey, protocol: probeProtocol };
  const ready = probeReady(probe);
  const runTest = () => void test.run(probeRequest(probe, values.model));
  const apiKeyId = useId();
  const reasoningEffort = preset.reasoningEffortHint.trim();
  const protocolName = protocolDisplayName(t, preset.protocol);
  const { onApiKeyChange } = props;
  const { reset: resetTest } = test;
  const keyEmpty = values.apiKey === "";
  // Made anew only when the key comes or goes, so that a key typed draws the key's row alone.
  const keyActions = useMemo(
    () => (
      <Button
        variant="ghost"
        size="sm"
        disabled={keyEmpty}
        onClick={() => {
          // The emptied key disables the button: the focus goes on in the key's input.
          focusFromPage(document.getElementById(apiKeyId));
          onApiKeyChange("");
          resetTest();
        }}
        data-testid="api-key-clear"
      >
        {t("key.clear")}
      </Button>
    ),
    [keyEmpty, apiKeyId, onApiKeyChange, resetTest, t],
  );

  return (
    <Card
      title={t("values.title")}
      description={t(branch === "chatgpt_login" ? "values.descriptionLogin" : "values.description")}
      data-testid="gateway-values"
    >
      <div className="gateway-values">
        <EditableValueRow
          label={t("values.providerName")}
          value={values.providerName}
          presetValue={preset.providerName}
          onChange={props.onProviderNameChange}
          mono={false}
          hint={t("values.providerNameHint")}
          testId="value-provider-name"
        />
        <EditableValueRow
          label={t("values.baseUrl")}
          value={values.baseUrl}
          presetValue={preset.baseUrl}
          onChange={props.onBaseUrlChange}
          hint={t("values.baseUrlHint")}
          testId="value-base-url"
        />
        {tool === "codex" ? (
          <ValueField label={t("values.protocol")} value={protocolName} mono={false} hint={t("values.protocolHint")} />
        ) : (
          <div className="value-field">
            <div className="value-field__label">{t("values.protocol")}</div>
            <p className="value-field__hint">{t("values.protocolNoteClaude")}</p>
          </div>
        )}
        <EditableValueRow
          label={t("values.modelHint")}
          value={values.model}
          presetValue={preset.modelHint}
          onChange={props.onModelChange}
          hint={values.model.trim() === "" ? t("values.modelHintEmpty") : undefined}
          testId="value-model"
        />
        {reasoningEffort !== "" && <ValueField label={t("values.reasoningEffortHint")} value={reasoningEffort} />}
        <SecretInput
          id={apiKeyId}
          label={t("values.apiKeyRow")}
          value={values.apiKey}
          onChange={onApiKeyChange}
          placeholder={t("key.placeholder")}
          showLabel={t("key.show")}
          hideLabel={t("key.hide")}
          note={t("key.privacy")}
          testId="api-key-input"
          toggleTestId="api-key-toggle"
          actions={keyActions}
        />
        <div className="gateway-values__test">
          <div className="action-row">
            <Button
              leftIcon={<Icon of={Plug} />}
              loading={test.loading}
              disabled={!ready}
              onClick={runTest}
              data-testid="connectivity-test"
            >
              {t(test.loading ? "test.testing" : "test.button")}
            </Button>
            <span className="configure__small">{t(ready ? "test.description" : "test.needs")}</span>
          </div>
          {test.error && <ErrorAlert error={test.error} onRetry={runTest} />}
          {test.data && <ConnectivityReportView report={test.data} />}
        </div>
      </div>
    </Card>
  );
}
