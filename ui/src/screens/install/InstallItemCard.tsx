import { SkipForward, Undo2 } from "lucide-react";
import type { ComponentType } from "react";
import { useTranslation } from "react-i18next";
import type { AppConfig, InstallTarget, Platform } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { Icon } from "../../components/Icon";
import { StatusBadge } from "../../components/StatusBadge";
import { lookup } from "../../i18n";
import { keyFor } from "../../i18n/keys";
import { jobLogOf, progressOf, type FlowProps } from "./flowProps";
import { installerFlows } from "./installerTargets";
import { itemBadge, itemBusy, itemOutcome, type InstallItem, type InstallQueueState } from "./installQueueModel";
import { NpmToolInstall } from "./NpmToolInstall";
import type { InstallQueueActions } from "./useInstallQueue";

const flows: Record<InstallTarget, ComponentType<FlowProps>> = {
  ...installerFlows,
  codex: NpmToolInstall,
  "claude-code": NpmToolInstall,
};

export interface InstallItemCardProps {
  item: InstallItem;
  state: InstallQueueState;
  actions: InstallQueueActions;
  config: AppConfig | null;
  platform: Platform | null;
}

/** One target: its state in the header, its flow, and the way to skip it. */
export function InstallItemCard({ item, state, actions, config, platform }: InstallItemCardProps) {
  const { t } = useTranslation("install");
  const { target } = item;
  const toolName = target === "codex-app" ? t("codexApp.title") : t(`common:${keyFor.tool(target)}`);
  const badge = itemBadge(item);
  const outcome = itemOutcome(item);
  const Flow = flows[target];
  return (
    <Card
      title={toolName}
      className="install-card"
      data-testid={`install-card-${target}`}
      data-phase={item.step.phase}
      actions={<StatusBadge status={badge.status} label={t(badge.key)} data-testid="install-badge" />}
    >
      {outcome === "skipped" ? (
        <Callout
          variant="warning"
          data-testid="install-skipped"
          actions={
            <Button variant="secondary" size="sm" leftIcon={<Icon of={Undo2} />} onClick={() => actions.unskip(target)} data-testid="install-unskip">
              {t("actions.undoSkip")}
            </Button>
          }
        >
          {lookup(t, "skip.warning", { tool: toolName })}
        </Callout>
      ) : (
        <div className="install-card__body">
          <Flow
            item={item}
            actions={actions}
            toolName={toolName}
            platform={platform}
            config={config}
            log={jobLogOf(state, item)}
            progress={progressOf(state, item)}
          />
        </div>
      )}
      {outcome === "pending" && (
        <footer className="install-card__footer">
          <Button
            variant="ghost"
            size="sm"
            leftIcon={<Icon of={SkipForward} />}
            disabled={itemBusy(item)}
            onClick={() => actions.skip(target)}
            data-testid="install-skip"
          >
            {t("actions.skip")}
          </Button>
        </footer>
      )}
    </Card>
  );
}
