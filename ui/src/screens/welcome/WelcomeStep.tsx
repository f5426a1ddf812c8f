import { ArrowRight, ShieldCheck, Sparkles } from "lucide-react";
import { type ReactNode, useRef } from "react";
import { useTranslation } from "react-i18next";
import { telemetryConfigured, useAppStore } from "../../app/appStore";
import { useWizardStore, wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import { trackEvent } from "../../bridge/telemetry";
import type { ToolKind } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Checkbox } from "../../components/Checkbox";
import { Icon } from "../../components/Icon";
import { keyFor } from "../../i18n/keys";

const OFFERED_TOOLS: readonly ToolKind[] = ["codex", "claude-code"];
const DO_ITEMS = ["check", "install", "guide", "verify"] as const;
const DONT_ITEMS = ["noConfigWrite", "noEnvEdit", "noKeyStorage"] as const;

/** A tool ticked again goes to the end of the list, so the list keeps the order of ticking. */
export function toggleTool(selected: readonly ToolKind[], tool: ToolKind): ToolKind[] {
  return selected.includes(tool) ? selected.filter((item) => item !== tool) : [...selected, tool];
}

/** Sends the opt-in and the "wizard_start" event when telemetry is offered, then opens the environment check. */
async function startWizard(withTelemetry: boolean): Promise<void> {
  if (withTelemetry) {
    await api.setTelemetryEnabled(wizardStore.getState().telemetryOptIn).catch(() => undefined);
    await trackEvent("wizard_start", { step: "welcome" });
  }
  wizardStore.getState().goTo("env_check");
}

export function WelcomeStep() {
  const { t } = useTranslation();
  const selectedTools = useWizardStore((state) => state.selectedTools);
  const telemetryOptIn = useWizardStore((state) => state.telemetryOptIn);
  const config = useAppStore((state) => state.config);
  const offerTelemetry = telemetryConfigured(config);
  const starting = useRef(false);

  const onStart = async () => {
    // A second click while the telemetry calls are on their way does nothing.
    if (starting.current) return;
    starting.current = true;
    try {
      await startWizard(offerTelemetry);
    } finally {
      starting.current = false;
    }
  };

  return (
    <div className="screen welcome" data-testid="welcome-step">
      <div>
        <h2 className="screen__title">{t("welcome.title")}</h2>
        <p className="screen__intro">{t("welcome.intro")}</p>
      </div>

      <div className="welcome__cards">
        <BulletCard
          icon={<Icon of={Sparkles} tone="brand" />}
          title={t("welcome.whatWeDo")}
          items={DO_ITEMS.map((item) => t(`welcome.whatWeDoItems.${item}`))}
        />
        <BulletCard
          icon={<Icon of={ShieldCheck} tone="success" />}
          title={t("welcome.whatWeDont")}
          items={DONT_ITEMS.map((item) => t(`welcome.whatWeDontItems.${item}`))}
        />
      </div>

      <Card title={t("welcome.selectTools")}>
        <div className="welcome__tools">
          {OFFERED_TOOLS.map((tool) => (
            <div key={tool} className="welcome__tool">
              <Checkbox
                checked={selectedTools.includes(tool)}
                onChange={() => {
                  const { selectedTools: current, setSelectedTools } = wizardStore.getState();
                  setSelectedTools(toggleTool(current, tool));
                }}
                label={t(keyFor.tool(tool))}
                testId={`tool-${tool}`}
              />
              {tool === "codex" && <p className="welcome__hint">{t("welcome.codexClientHint")}</p>}
            </div>
          ))}
        </div>
      </Card>

      {offerTelemetry && (
        <Card data-testid="telemetry-card">
          <p className="screen__intro">{t("welcome.telemetryNotice")}</p>
          <Checkbox
            className="welcome__optin"
            checked={telemetryOptIn}
            onChange={(checked) => wizardStore.getState().setTelemetryOptIn(checked)}
            label={t("welcome.telemetryOptIn")}
            testId="telemetry-opt-in"
          />
        </Card>
      )}

      <div className="welcome__start">
        <Button
          disabled={selectedTools.length === 0}
          leftIcon={<Icon of={ArrowRight} />}
          onClick={() => void onStart()}
          data-testid="welcome-start"
        >
          {t("welcome.start")}
        </Button>
      </div>
    </div>
  );
}

// A card with an icon in its title and a bulleted list of texts.
function BulletCard({ icon, title, items }: { icon: ReactNode; title: string; items: string[] }) {
  return (
    <Card
      title={
        <span className="title-with-icon">
          {icon}
          {title}
        </span>
      }
    >
      <ul className="bullets">
        {items.map((text) => (
          <li key={text}>{text}</li>
        ))}
      </ul>
    </Card>
  );
}
