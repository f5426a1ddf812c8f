import { ListTree, SearchCheck } from "lucide-react";
import { memo, useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { installRequestStore } from "../../app/installRequestStore";
import { wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import type { CheckId, ConfigGuide, GuideBranch, GuideStep, InstallTarget, ModelList } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import { ActsOn } from "../../components/actsOn";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { ErrorAlert } from "../../components/ErrorAlert";
import { FixActions } from "../../components/fixes/FixActions";
import { Icon } from "../../components/Icon";
import { StatusBadge } from "../../components/StatusBadge";
import { maskUrlPasswords } from "../../components/urlPassword";
import { ValueField } from "../../components/ValueField";
import { lookupOr, type Translate } from "../../i18n";
import { keyFor } from "../../i18n/keys";
import {
  filterStepsByBranch,
  probeRequest,
  stepCopyValue,
  stepTextValues,
  type LiveValues,
  type ProbeValues,
} from "./guideModel";

function ModelChoiceList({ list, picked, onPick }: { list: ModelList; picked: string | null; onPick: (model: string) => void }) {
  const { t } = useTranslation("guide");
  const { gateway, models } = list;
  if (!gateway.ok) {
    const title = gateway.errorClass === null ? undefined : t(`verify:errorClass.${gateway.errorClass}`);
    return (
      <Callout variant="danger" title={title} data-testid="model-list-failed">
        {gateway.message === null ? null : maskUrlPasswords(gateway.message, "text")}
      </Callout>
    );
  }
  if (models.length === 0) return <Callout variant="info">{t("models.empty")}</Callout>;
  return (
    <div className="model-choices">
      <div className="configure__small">{t("models.listLabel")}</div>
      <div className="model-choices__list" data-testid="model-choices">
        {models.map((model) => (
          <button
            key={model}
            type="button"
            className="model-choices__item"
            aria-pressed={model === picked}
            onClick={() => onPick(model)}
            data-model={model}
          >
            {model}
          </button>
        ))}
      </div>
      {picked !== null && (
        <p className="model-choices__picked" data-testid="model-picked">
          {t("models.picked", { replace: { model: picked } })}
        </p>
      )}
    </div>
  );
}

interface ModelPickerProps {
  /** Whether the address and the key the list needs are there. */
  ready: boolean;
  /** The address and the key as typed, read when the list is asked for. */
  readProbe: () => ProbeValues;
  onPick: (model: string) => void;
}

const ModelPicker = memo(function ModelPicker({ ready, readProbe, onPick }: ModelPickerProps) {
  const { t } = useTranslation("guide");
  const list = useAsyncCommand(api.listGatewayModels);
  const [picked, setPicked] = useState<string | null>(null);
  const fetchList = () => {
    setPicked(null);
    void list.run(probeRequest(readProbe(), ""));
  };
  return (
    <div className="model-picker">
      <div className="action-row">
        <Button
          variant="secondary"
          size="sm"
          leftIcon={<Icon of={ListTree} />}
          loading={list.loading}
          disabled={!ready}
          onClick={fetchList}
          data-testid="model-fetch"
        >
          {t(list.loading ? "models.fetching" : "models.fetch")}
        </Button>
        <span className="configure__small">{t(ready ? "models.hint" : "models.needsKey")}</span>
      </div>
      {list.error && <ErrorAlert error={list.error} onRetry={fetchList} />}
      {list.data && (
        <ModelChoiceList
          list={list.data}
          picked={picked}
          onPick={(model) => {
            setPicked(model);
            onPick(model);
          }}
        />
      )}
    </div>
  );
});

function StepCheck({ check }: { check: CheckId }) {
  const { t } = useTranslation("guide");
  const result = useAsyncCommand(api.runEnvCheck);
  const runCheck = () => void result.run(check);
  const requestInstall = (target: InstallTarget) => {
    installRequestStore.getState().request(target);
    wizardStore.getState().goTo("install");
  };
  const answer = result.data;
  return (
    <div className="step-check" data-testid={`step-check-${check}`}>
      <div className="action-row">
        <Button
          variant="secondary"
          size="sm"
          leftIcon={<Icon of={SearchCheck} />}
          loading={result.loading}
          onClick={runCheck}
          data-testid="step-check-run"
        >
          {t(result.loading ? "steps.checking" : "steps.checkDone")}
        </Button>
        {answer && (
          <span className="step-check__result" data-testid="step-check-result">
            <StatusBadge status={answer.status} />
            <span>{lookupOr(t, keyFor.checkResult(answer.code), answer.params, answer.code)}</span>
          </span>
        )}
      </div>
      {answer && answer.fixes.length > 0 && <FixActions fixes={answer.fixes} onRerun={runCheck} onInstall={requestInstall} />}
      {result.error && <ErrorAlert error={result.error} onRetry={runCheck} />}
    </div>
  );
}

interface GuideStepItemProps {
  step: GuideStep;
  place: number;
  title: string;
  body: string;
  copyValue: string | null;
  /** For the step that sets the model, what its model list takes; none for the others. */
  modelReady?: boolean;
  readProbe?: () => ProbeValues;
  onPickModel?: (model: string) => void;
}

/** One step, drawn again only when what it shows changes: a key typed changes the texts of a few. */
const GuideStepItem = memo(function GuideStepItem({ step, place, title, body, copyValue, modelReady, readProbe, onPickModel }: GuideStepItemProps) {
  const titleId = useId();
  return (
    <li className="guide-step" data-step={step.code}>
      <span className="guide-step__number" aria-hidden="true">
        {place}
      </span>
      <div className="guide-step__content">
        <h4 id={titleId} className="guide-step__title">
          {title}
        </h4>
        <p className="guide-step__body">{body}</p>
        {/* The step's value is what its title names. */}
        {copyValue !== null && (
          <ActsOn.Provider value={titleId}>
            <ValueField value={copyValue} />
          </ActsOn.Provider>
        )}
        {modelReady !== undefined && readProbe && onPickModel && <ModelPicker ready={modelReady} readProbe={readProbe} onPick={onPickModel} />}
        {step.verifyCheck !== null && <StepCheck check={step.verifyCheck} />}
      </div>
    </li>
  );
});

export interface GuideStepListProps {
  guide: ConfigGuide;
  branch?: GuideBranch | null;
  live?: LiveValues;
  /** Whether the model list's address and key are there, and how to read them when it is asked for. */
  probeReady?: boolean;
  readProbe?: () => ProbeValues;
  onPickModel?: (model: string) => void;
}

// A text fills in "{{name}}" (or "{{- name}}").
const PLACEHOLDER = /\{\{-?\s*([\w.]+)/g;
// The names under which the typed values fill in a step's texts.
const TYPED_NAMES: Record<string, keyof LiveValues> = { provider_name: "providerName", base_url: "baseUrl", model_hint: "model" };

/** The typed values a step's title and body fill in. */
function typedNamesOf(t: Translate, step: GuideStep): (keyof LiveValues)[] {
  const raw = ["title", "body"].map((part) => t(`${step.code}.${part}`, { skipInterpolation: true })).join("\n");
  const names = [...raw.matchAll(PLACEHOLDER)].map((found) => TYPED_NAMES[found[1]!]);
  return [...new Set(names)].filter((name) => name !== undefined);
}

interface StepTexts {
  title: string;
  body: string;
}

/**
 * Each step's title and body. They are made again only when a typed value they fill in changes:
 * a key typed into one value leaves the texts of every step that does not name it.
 */
function useStepTexts(guide: ConfigGuide, live: LiveValues | undefined): (step: GuideStep) => StepTexts {
  const { t } = useTranslation("guide");
  // Per step, the typed values its texts name, and the texts last made with them.
  const made = useMemo(() => new Map<string, { typed: (keyof LiveValues)[]; inputs: string; texts: StepTexts }>(), [t, guide]);
  return (step) => {
    const known = made.get(step.id);
    const typed = known?.typed ?? typedNamesOf(t, step);
    const inputs = live === undefined ? "" : JSON.stringify(typed.map((name) => live[name]));
    if (known !== undefined && known.inputs === inputs) return known.texts;
    const values = stepTextValues(t, guide, step, live);
    const texts = { title: t(`${step.code}.title`, { replace: values }), body: t(`${step.code}.body`, { replace: values }) };
    made.set(step.id, { typed, inputs, texts });
    return texts;
  };
}

/**
 * The manual steps inside CC Switch, numbered as shown, their texts following the typed values.
 * Drawn again only when a value they show changes: not for a key typed into the key's field.
 */
export const GuideStepList = memo(function GuideStepList({ guide, branch = null, live, probeReady = false, readProbe, onPickModel }: GuideStepListProps) {
  const { t } = useTranslation("guide");
  const textsOf = useStepTexts(guide, live);
  return (
    <Card title={t("steps.title")} description={t("steps.description")}>
      <ol className="guide-steps" data-testid="guide-steps">
        {filterStepsByBranch(guide.steps, branch).map((step, index) => (
          <GuideStepItem
            key={step.id}
            step={step}
            place={index + 1}
            {...textsOf(step)}
            copyValue={stepCopyValue(step, live)}
            {...(step.code === "set_model" && readProbe !== undefined && onPickModel !== undefined
              ? { modelReady: probeReady, readProbe, onPickModel }
              : {})}
          />
        ))}
      </ol>
    </Card>
  );
});
