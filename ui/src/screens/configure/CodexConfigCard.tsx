import { Check, Copy, FileCog, RotateCcwClock, RotateCcw, TriangleExclamationPoint } from "lucide-react";
import { memo, useCallback, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { AutoCompactScope, CodexConfigStatus, ConfigWriteResult, GuidePreset } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { cx } from "../../components/cx";
import { DefinitionList } from "../../components/DefinitionList";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { MaskedTextArea } from "../../components/MaskedTextField";
import { plainInputProps } from "../../components/plainInputProps";
import { maskUrlPasswords } from "../../components/urlPassword";
import { useCopy } from "../../components/useCopy";
import { HelpLink } from "../../components/HelpLink";
import { SteadyLabel } from "../../components/SteadyLabel";
import { fillApiKey, maskApiKeyInTemplate, statusTemplate, templateRequest, type GatewayValues } from "./guideModel";
import { useDelayedCall } from "./useDelayedCall";
import { useSteadyCallback } from "./useSteadyCallback";

/** Texts that follow what the user types are asked for again this long after the last change. */
export const REFRESH_DELAY_MS = 250;

const SCOPES: readonly AutoCompactScope[] = ["body_after_prefix", "total"];

/**
 * The text area's height in rows: the template's 16 lines and the empty one after its last line end,
 * more when the text has more. The area has that height while the template is on its way, so that
 * nothing below it moves when it comes.
 */
const CONFIG_ROWS = 17;

/**
 * The rows the text area takes for a text: one per line, the empty one after a final line end
 * included, so that the whole text shows and the area does not scroll (nor take the wheel).
 */
export const rowsFor = (text: string) => Math.max(CONFIG_ROWS, text.split("\n").length);

type StatusKey = "missing" | "upToDate" | "differs" | "exists";
const STATUS_KEYS: readonly StatusKey[] = ["missing", "upToDate", "differs", "exists"];

function statusKey(status: CodexConfigStatus): StatusKey {
  if (!status.exists) return "missing";
  if (status.matchesTemplate === true) return "upToDate";
  if (status.matchesTemplate === false) return "differs";
  return "exists";
}

/**
 * What the file on this machine is, in the room of the longest thing the line can say, kept from
 * before the first answer on: nothing below moves when it comes or changes.
 */
function ConfigStatusLine({ status }: { status: CodexConfigStatus | null }) {
  const { t } = useTranslation("guide");
  const n = status?.backups.length ?? 0;
  const label = t("config.apply.status.label");
  const texts = STATUS_KEYS.map((key) => t(`config.apply.status.${key}`, { replace: { n } }));
  const lines = texts.map((text) => label + text);
  const shown = status === null ? null : lines[STATUS_KEYS.indexOf(statusKey(status))];
  return (
    <SteadyLabel
      block
      className="configure__small"
      labels={lines}
      shown={shown}
      draw={(line) => (
        <span data-testid="config-status">
          {label}
          <span data-testid="config-status-text">{texts[lines.indexOf(line)]}</span>
        </span>
      )}
    />
  );
}

/** Whether the file on this machine matches, writing it after a confirmation, and restoring a backup. */
const CodexConfigApplySection = memo(function CodexConfigApplySection({ text, apiKey }: { text: string; apiKey: string }) {
  const { t } = useTranslation("guide");
  const [applyOpen, setApplyOpen] = useState(false);
  const previewLabelId = useId();
  const [restoreOpen, setRestoreOpen] = useState(false);
  const [keyWarning, setKeyWarning] = useState(false);
  const [applied, setApplied] = useState<ConfigWriteResult | null>(null);
  const [restored, setRestored] = useState<ConfigWriteResult | null>(null);
  const hasKey = apiKey.trim() !== "";
  const filled = fillApiKey(text, apiKey);

  const status = useAsyncCommand(api.codexConfigStatus);
  const refreshStatus = () => void status.run(statusTemplate(text, apiKey));
  useDelayedCall(refreshStatus, REFRESH_DELAY_MS, [text, filled, hasKey]);

  const apply = useAsyncCommand(api.applyCodexConfig, {
    onSuccess: (result) => {
      setApplyOpen(false);
      setRestored(null);
      setApplied(result);
      refreshStatus();
    },
  });
  const restore = useAsyncCommand(api.restoreCodexConfig, {
    onSuccess: (result) => {
      setRestoreOpen(false);
      setApplied(null);
      setRestored(result);
      refreshStatus();
    },
  });

  const backups = status.data?.backups ?? [];
  const exists = status.data?.exists === true;

  const startApply = () => {
    setApplied(null);
    setRestored(null);
    if (!hasKey) {
      setKeyWarning(true);
      return;
    }
    setKeyWarning(false);
    apply.reset();
    setApplyOpen(true);
  };
  const startRestore = () => {
    setApplied(null);
    setRestored(null);
    restore.reset();
    setRestoreOpen(true);
  };

  return (
    <div className="config-apply" data-testid="config-apply">
      <div className="action-row">
        <Button
          leftIcon={<Icon of={FileCog} />}
          disabled={text === ""}
          onClick={startApply}
          data-testid="config-apply-button"
        >
          {t("config.apply.button")}
        </Button>
        {backups.length > 0 && (
          <Button
            variant="secondary"
            size="sm"
            leftIcon={<Icon of={RotateCcwClock} />}
            onClick={startRestore}
            data-testid="config-restore-button"
          >
            {t("config.apply.restore")}
          </Button>
        )}
        <HelpLink sectionId="one-click" label={t("config.apply.whatItDoes")} />
      </div>
      <ConfigStatusLine status={status.data ?? null} />
      {keyWarning && !hasKey && (
        <Callout variant="warning" data-testid="config-needs-key">
          {t("config.apply.needsKey")}
        </Callout>
      )}
      {applied && (
        <Callout variant="success" data-testid="config-applied">
          {applied.backupPath !== null
            ? t("config.apply.appliedWithBackup", { replace: { path: applied.path, backup: applied.backupPath } })
            : t("config.apply.applied", { replace: { path: applied.path } })}
        </Callout>
      )}
      {restored && (
        <Callout variant="success" data-testid="config-restored">
          {t("config.apply.restored", { replace: { path: restored.path } })}
        </Callout>
      )}
      {status.error && <ErrorAlert error={status.error} />}

      {/* Made only while open: what a closed dialog would show is not worked out for every key typed. */}
      {applyOpen && (
        <ConfirmDialog
          open
          title={t("config.apply.confirmTitle")}
          description={t("config.apply.confirmBody")}
          confirmLabel={t("config.apply.confirmAction")}
          confirmLoading={apply.loading}
          onConfirm={() => void apply.run({ content: fillApiKey(text, apiKey) })}
          onCancel={() => setApplyOpen(false)}
          testId="config-apply-dialog"
        >
          <div className="dialog-stack">
            <DefinitionList
              items={[
                { key: "path", label: t("config.apply.targetPath"), value: status.data?.path ?? t("config.apply.defaultPath"), mono: true },
                { key: "existing", label: t("config.apply.existing"), value: t(exists ? "config.apply.existingYes" : "config.apply.existingNo") },
              ]}
            />
            <div id={previewLabelId} className="configure__small">
              {t("config.apply.previewLabel")}
            </div>
            <pre className="code-block config-apply__preview" data-selectable="" aria-labelledby={previewLabelId} data-testid="config-apply-preview">
              {maskUrlPasswords(maskApiKeyInTemplate(text, apiKey), "text")}
            </pre>
            <p className="configure__small">{t("config.apply.ccSwitchNote")}</p>
            <HelpLink sectionId="one-click" label={t("config.apply.whatItDoes")} />
            {apply.error && <ErrorAlert error={apply.error} />}
          </div>
        </ConfirmDialog>
      )}

      {restoreOpen && (
        <ConfirmDialog
          open
          danger
          title={t("config.apply.restoreTitle")}
          description={t("config.apply.restoreBody", { replace: { backup: backups[0] ?? "" } })}
          confirmLabel={t("config.apply.restoreAction")}
          confirmLoading={restore.loading}
          onConfirm={() => void restore.run()}
          onCancel={() => setRestoreOpen(false)}
          testId="config-restore-dialog"
        >
          {restore.error && <ErrorAlert error={restore.error} />}
        </ConfirmDialog>
      )}
    </div>
  );
});

const ScopeChoice = memo(function ScopeChoice({ scope, onChange }: { scope: AutoCompactScope; onChange: (scope: AutoCompactScope) => void }) {
  const { t } = useTranslation("guide");
  // The fieldset stands in a box of its own: as an item of the card's column, the view first lays it
  // out with its legend counted twice, and shrinks it once anything else on the screen changes.
  return (
    <div>
      <fieldset className="choice-fieldset">
        <legend className="value-field__label">{t("config.scopeLabel")}</legend>
        <p className="configure__small">{t("config.scopeHint")}</p>
        <div className="choice-group">
          {SCOPES.map((option) => (
            <label key={option} className={cx("choice", option === scope && "choice--selected")}>
              <input
                type="radio"
                name="codex-config-scope"
                value={option}
                checked={option === scope}
                onChange={() => onChange(option)}
                data-testid={`scope-${option}`}
              />
              <span className="choice__text">
                <span className="choice__label--mono">{t(`config.scope.${option}.label`)}</span>
                <span className="choice__description">{t(`config.scope.${option}.explanation`)}</span>
              </span>
            </label>
          ))}
        </div>
      </fieldset>
    </div>
  );
});

interface ConfigTextProps {
  text: string;
  edited: boolean;
  loading: boolean;
  keyGiven: boolean;
  onEdit: (text: string) => void;
  onRegenerate: () => void;
  /** The key as typed, read when the text is copied. */
  readApiKey: () => string;
}

/** The text itself with its buttons: drawn again only when the text or what stands around it changes. */
const ConfigText = memo(function ConfigText({ text, edited, loading, keyGiven, onEdit, onRegenerate, readApiKey }: ConfigTextProps) {
  const { t } = useTranslation("guide");
  const { copied, failed, copy } = useCopy();
  const textAreaId = useId();
  return (
    <div className="config-template">
      <div className="config-template__header">
        <label htmlFor={textAreaId} className="value-field__label">
          {t("config.templateLabel")}
        </label>
        <div className="config-template__actions">
          {edited && (
            <Button
              variant="ghost"
              size="sm"
              leftIcon={<Icon of={RotateCcw} />}
              onClick={onRegenerate}
              data-testid="config-regenerate"
            >
              {t("config.regenerate")}
            </Button>
          )}
          <Button
            variant="secondary"
            size="sm"
            disabled={text === ""}
            leftIcon={copied ? <Icon of={Check} tone="success" /> : <Icon of={Copy} />}
            onClick={() => void copy(fillApiKey(text, readApiKey()))}
            data-testid="config-copy"
          >
            <SteadyLabel labels={[t("common:actions.copy"), t("common:actions.copied")]} shown={t(copied ? "common:actions.copied" : "common:actions.copy")} />
          </Button>
        </div>
      </div>
      <MaskedTextArea
        id={textAreaId}
        className="text-input text-input--mono config-template__text"
        rows={rowsFor(text)}
        value={text}
        onChange={onEdit}
        placeholder={loading && text === "" ? t("config.loading") : undefined}
        data-testid="config-text"
        {...plainInputProps}
      />
      {failed && (
        <p className="config-template__copy-failed" role="alert">
          <Icon of={TriangleExclamationPoint} size="sm" />
          {t("common:ui.copyFailed")}
        </p>
      )}
      <p className="configure__small">{t(keyGiven ? "config.keySubstitution" : "config.keyMissing")}</p>
    </div>
  );
});

/**
 * The Codex config.toml built by the back end from the values, which the user may edit by hand.
 * The text carries the placeholder where the key belongs; only copying and writing put the key in.
 * It is held whole: the text area draws an address's password masked while the user is not editing
 * it, as the write preview does. A key typed into the values form only starts the wait for a new
 * text; the parts below are drawn again when what they show changes.
 */
export function CodexConfigCard({ preset, values }: { preset: GuidePreset; values: GatewayValues }) {
  const { t } = useTranslation("guide");
  const [scope, setScope] = useState<AutoCompactScope>("body_after_prefix");
  const [text, setText] = useState("");
  const [edited, setEdited] = useState(false);
  // Read when a template answer arrives: an answer to a request made before a hand edit must not
  // overwrite the edit.
  const editedNow = useRef(false);
  const readApiKey = useSteadyCallback(() => values.apiKey);

  const template = useAsyncCommand(api.getCodexConfigTemplate, {
    onSuccess: (generated) => {
      if (!editedNow.current) setText(generated);
    },
  });
  const requestTemplate = () => void template.run(templateRequest(values, preset.reasoningEffortHint, scope));
  // The key is not among the inputs: it never goes into the template request.
  useDelayedCall(
    requestTemplate,
    REFRESH_DELAY_MS,
    [values.providerName, values.baseUrl, values.model, preset.reasoningEffortHint, scope],
    !edited,
  );

  const editText = useCallback((next: string) => {
    editedNow.current = true;
    setEdited(true);
    setText(next);
  }, []);
  const regenerate = useSteadyCallback(() => {
    editedNow.current = false;
    setEdited(false);
    requestTemplate();
  });

  return (
    <Card title={t("config.title")} description={t("config.description")} data-testid="codex-config">
      <div className="card__stack">
        <ScopeChoice scope={scope} onChange={setScope} />
        <ConfigText
          text={text}
          edited={edited}
          loading={template.loading}
          keyGiven={values.apiKey !== ""}
          onEdit={editText}
          onRegenerate={regenerate}
          readApiKey={readApiKey}
        />
        {edited && (
          <Callout variant="info" data-testid="config-edited">
            {t("config.edited")}
          </Callout>
        )}
        <CodexConfigApplySection text={text} apiKey={values.apiKey} />
      </div>
    </Card>
  );
}
