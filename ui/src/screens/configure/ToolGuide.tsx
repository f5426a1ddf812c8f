import { KeyRound, UserRound } from "lucide-react";
import { memo, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { ConfigGuide, GuideBranch, ToolKind } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { cx } from "../../components/cx";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { Spinner } from "../../components/Spinner";
import { CcSwitchImportCard } from "./CcSwitchImportCard";
import { CodexConfigCard } from "./CodexConfigCard";
import { GatewayValuesForm } from "./GatewayValuesForm";
import { GuideStepList } from "./GuideStepList";
import { guideStore, useKnownGuide } from "./guideStore";
import { importReady, probeReady, type GatewayValues } from "./guideModel";
import { useSteadyCallback } from "./useSteadyCallback";

/**
 * One tool's guide: asked for the first time it appears, and kept, so that coming back draws it at
 * once, with no loading state. Keyed by the tool, so another tool starts afresh.
 */
export function ToolGuideLoader({ tool }: { tool: ToolKind }) {
  const { t } = useTranslation("guide");
  const known = useKnownGuide(tool);
  const guide = useAsyncCommand(api.getConfigGuide, { onSuccess: (answer) => guideStore.getState().keep(tool, answer) });
  const { run } = guide;

  useEffect(() => {
    if (guideStore.getState().guides[tool] === undefined) void run(tool);
  }, [run, tool]);

  if (known) return <ToolGuide guide={known} />;
  if (guide.error) return <ErrorAlert error={guide.error} onRetry={() => void run(tool)} />;
  return (
    <p className="configure__loading" data-testid="configure-guide-loading">
      <Spinner size="sm" decorative />
      {t("loading", { replace: { tool: t(`common:tools.${tool}`) } })}
    </p>
  );
}

const BRANCHES: readonly GuideBranch[] = ["chatgpt_login", "api_key"];
const BRANCH_ICONS = { chatgpt_login: UserRound, api_key: KeyRound } as const;

const BranchPicker = memo(function BranchPicker({ branch, onChange }: { branch: GuideBranch; onChange: (branch: GuideBranch) => void }) {
  const { t } = useTranslation("guide");
  return (
    <Card title={t("branch.title")} description={t("branch.description")}>
      <div className="choice-group choice-group--row" role="radiogroup" aria-label={t("branch.title")}>
        {BRANCHES.map((option) => {
          const Glyph = BRANCH_ICONS[option];
          return (
            <label key={option} className={cx("choice", option === branch && "choice--selected")}>
              <input
                type="radio"
                name="guide-branch"
                value={option}
                checked={option === branch}
                onChange={() => onChange(option)}
                data-testid={`branch-${option}`}
              />
              <Icon of={Glyph} className="choice__icon" />
              <span className="choice__text">
                <strong>{t(`branch.${option}.label`)}</strong>
                <span className="choice__description">{t(`branch.${option}.description`)}</span>
              </span>
            </label>
          );
        })}
      </div>
    </Card>
  );
});

/** One tool's walkthrough: the values to enter, the two cards, and the manual steps. */
export function ToolGuide({ guide }: { guide: ConfigGuide }) {
  const { t } = useTranslation("guide");
  const { tool, preset } = guide;
  const codex = tool === "codex";
  const [chosenBranch, setChosenBranch] = useState<GuideBranch>("api_key");
  const branch = codex ? chosenBranch : null;
  // The key lives here and in its input only: never in a store, never on screen in the clear.
  // The base URL is held whole, a password in it too: it is what the user copies and what the
  // gateway commands and the template get. Every element that draws it masks the password.
  const [values, setValues] = useState<GatewayValues>({
    providerName: preset.providerName,
    baseUrl: preset.baseUrl,
    model: preset.modelHint,
    apiKey: "",
  });
  // A key changes one value: each part of the guide is drawn again only when what it shows changes.
  const setters = useMemo(() => {
    const setter = (field: keyof GatewayValues) => (text: string) => setValues((current) => ({ ...current, [field]: text }));
    return { providerName: setter("providerName"), baseUrl: setter("baseUrl"), model: setter("model"), apiKey: setter("apiKey") };
  }, []);
  const readValues = useSteadyCallback(() => values);
  const { providerName, baseUrl, model, apiKey } = values;
  const live = useMemo(() => ({ providerName, baseUrl, model }), [providerName, baseUrl, model]);
  const readProbe = useSteadyCallback(() => ({ baseUrl, apiKey, protocol: preset.protocol }));

  return (
    <div className="tool-guide" data-testid={`tool-guide-${tool}`}>
      {codex && <Callout variant="info">{t("codexClientNote")}</Callout>}
      {codex && <BranchPicker branch={chosenBranch} onChange={setChosenBranch} />}
      <GatewayValuesForm
        tool={tool}
        preset={preset}
        branch={branch}
        probeProtocol={preset.protocol}
        values={values}
        onProviderNameChange={setters.providerName}
        onBaseUrlChange={setters.baseUrl}
        onModelChange={setters.model}
        onApiKeyChange={setters.apiKey}
      />
      {branch !== "chatgpt_login" && <CcSwitchImportCard tool={tool} ready={importReady(values)} readValues={readValues} />}
      {codex && <CodexConfigCard preset={preset} values={values} />}
      <GuideStepList
        guide={guide}
        branch={branch}
        live={live}
        probeReady={probeReady(values)}
        readProbe={readProbe}
        onPickModel={setters.model}
      />
    </div>
  );
}
