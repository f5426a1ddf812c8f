import { CircleQuestionMark, SquareTerminal } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { WizardNav } from "../../app/WizardNav";
import { useWizardStore, wizardStore } from "../../app/wizardStore";
import type { ToolKind } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Icon } from "../../components/Icon";
import { ToolGuideLoader } from "./ToolGuide";

export const configurePanelId = (tool: ToolKind) => `configure-panel-${tool}`;
const tabId = (tool: ToolKind) => `configure-tab-${tool}`;

interface ToolTabsProps {
  tools: ToolKind[];
  active: ToolKind;
  onSelect: (tool: ToolKind) => void;
}

// Only the selected tab is in the Tab order; the arrow keys, Home and End move between the tabs.
const TAB_KEYS: Record<string, (index: number, count: number) => number> = {
  ArrowRight: (index, count) => (index + 1) % count,
  ArrowLeft: (index, count) => (index - 1 + count) % count,
  Home: () => 0,
  End: (_index, count) => count - 1,
};

function ToolTabs({ tools, active, onSelect }: ToolTabsProps) {
  const { t } = useTranslation("guide");
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const move = TAB_KEYS[event.key];
    if (!move) return;
    event.preventDefault();
    const tool = tools[move(tools.indexOf(active), tools.length)]!;
    onSelect(tool);
    document.getElementById(tabId(tool))?.focus();
  };
  return (
    <div className="tool-tabs" role="tablist" aria-label={t("tabs.label")} onKeyDown={onKeyDown}>
      {tools.map((tool) => (
        <button
          key={tool}
          type="button"
          role="tab"
          id={tabId(tool)}
          className="tool-tabs__tab"
          aria-selected={tool === active}
          // Only the selected tool's panel is in the page.
          aria-controls={tool === active ? configurePanelId(tool) : undefined}
          tabIndex={tool === active ? 0 : -1}
          onClick={() => onSelect(tool)}
          data-testid={`configure-tab-${tool}`}
        >
          {t(`common:tools.${tool}`)}
        </button>
      ))}
    </div>
  );
}

/**
 * How to enter the company gateway into CC Switch, tool by tool. What the user types here lives only
 * as long as the tool's guide is shown: another tab or another step starts again from the preset.
 */
export function ConfigureStep() {
  const { t } = useTranslation("guide");
  const selectedTools = useWizardStore((state) => state.selectedTools);
  const [chosen, setChosen] = useState<ToolKind | null>(null);
  const active = chosen !== null && selectedTools.includes(chosen) ? chosen : (selectedTools[0] ?? null);
  const { back, next, openHelp } = wizardStore.getState();

  return (
    <div className="screen configure" data-testid="configure-step">
      <div>
        <h2 className="screen__title">{t("title")}</h2>
        <p className="screen__intro">{t("intro")}</p>
      </div>

      {selectedTools.length > 1 && active !== null && <ToolTabs tools={selectedTools} active={active} onSelect={setChosen} />}

      {active !== null ? (
        <div
          role={selectedTools.length > 1 ? "tabpanel" : undefined}
          id={configurePanelId(active)}
          aria-labelledby={selectedTools.length > 1 ? tabId(active) : undefined}
          className="configure__panel"
        >
          <ToolGuideLoader key={active} tool={active} />
        </div>
      ) : (
        <Callout variant="warning" data-testid="configure-no-tools">
          {t("common:welcome.selectTools")}
        </Callout>
      )}

      <Callout
        variant="warning"
        title={
          <span className="icon-title">
            <Icon of={SquareTerminal} />
            {t("reminders.closeTerminals.title")}
          </span>
        }
        actions={
          <Button
            variant="secondary"
            size="sm"
            leftIcon={<Icon of={CircleQuestionMark} />}
            onClick={() => openHelp("verify")}
            data-testid="configure-terminals-help"
          >
            {t("reminders.closeTerminals.help")}
          </Button>
        }
      >
        {t("reminders.closeTerminals.body")}
      </Callout>
      <p className="configure__small">{t("reminders.noWrite")}</p>

      <WizardNav onBack={back} onNext={next} nextLabel={t("footer.next")} />
    </div>
  );
}
