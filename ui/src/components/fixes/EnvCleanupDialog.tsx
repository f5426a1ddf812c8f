import { Eye, EyeOff } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { EnvCleanupItem, EnvCleanupPlan, EnvCleanupResult } from "../../bridge/types";
import { HelpLink } from "../HelpLink";
import { lookupOr } from "../../i18n";
import { Button } from "../Button";
import { Callout } from "../Callout";
import { ConfirmDialog } from "../ConfirmDialog";
import { cx } from "../cx";
import { DefinitionList, type DefinitionItem } from "../DefinitionList";
import { Icon } from "../Icon";
import { useRepairDialog } from "./useRepairDialog";

export interface EnvCleanupDialogProps {
  names: string[];
  onApplied: (result: EnvCleanupResult) => void;
  onError: (error: unknown) => void;
  onClose: () => void;
}

/**
 * Whether a text shown for an item would give its value away: a profile line's
 * command quotes the whole line, and with it the value.
 */
export function revealsValue(text: string, item: EnvCleanupItem): boolean {
  return [item.value, item.line].some((secret) => {
    const trimmed = secret?.trim() ?? "";
    return trimmed !== "" && text.includes(trimmed);
  });
}

function CleanupItem({ item, showValues }: { item: EnvCleanupItem; showValues: boolean }) {
  const { t } = useTranslation();
  const inert = item.action === "none";
  const hidden = t("remediate.env.hidden");
  // While values are hidden nothing that holds one reaches the document.
  const guarded = (text: string) => (showValues || !revealsValue(text, item) ? text : hidden);
  const sourceLabel = lookupOr(t, `checks:envVars.source.${item.source.kind}`, {}, item.source.kind);

  const rows: DefinitionItem[] = [];
  if (item.value !== null) {
    rows.push({ key: "value", label: t("remediate.env.columns.value"), value: showValues ? item.value : hidden, mono: showValues });
  }
  if (item.line !== null) {
    rows.push({ key: "line", label: t("remediate.env.columns.line"), value: showValues ? item.line : hidden, mono: showValues });
  }
  rows.push({
    key: "action",
    label: t("remediate.env.columns.action"),
    value: <span className={cx(inert && "cleanup-item__inert-text")}>{t(`remediate.env.action.${item.action}`)}</span>,
  });
  if (item.displayCommand !== "") {
    rows.push({ key: "command", label: t("remediate.env.columns.command"), value: guarded(item.displayCommand), mono: true });
  }

  return (
    <li
      className={cx("cleanup-item", inert ? "cleanup-item--inert" : "cleanup-item--active")}
      data-action={item.action}
      data-name={item.name}
      data-testid="env-cleanup-item"
    >
      <div className="cleanup-item__header">
        <code className="cleanup-item__name" data-selectable="">
          {item.name}
        </code>
        <span className="cleanup-item__source">
          {sourceLabel}
          {item.source.location !== "" && (
            <>
              {" · "}
              <code data-selectable="">{guarded(item.source.location)}</code>
            </>
          )}
        </span>
      </div>
      <DefinitionList items={rows} />
    </li>
  );
}

/**
 * Removes conflicting environment variables. The plan carries their full
 * values; they stay out of the document until the user asks to see them.
 */
export function EnvCleanupDialog({ names, onApplied, onError, onClose }: EnvCleanupDialogProps) {
  const { t } = useTranslation();
  const [showValues, setShowValues] = useState(false);
  const { state, confirm } = useRepairDialog<EnvCleanupPlan, EnvCleanupResult>(
    JSON.stringify(names),
    () => api.planEnvCleanup(names),
    (plan) => api.applyEnvCleanup(plan),
    { onApplied, onError, onClose },
  );
  const plan = state.kind === "planning" ? null : state.plan;
  const allInert = plan !== null && plan.items.length > 0 && plan.items.every((item) => item.action === "none");

  return (
    <ConfirmDialog
      open
      danger
      title={t("remediate.env.title")}
      description={t("remediate.env.description")}
      confirmLabel={plan?.requiresAdmin ? t("remediate.env.confirmAdmin") : t("remediate.env.confirm")}
      confirmLoading={state.kind !== "ready"}
      onConfirm={confirm}
      onCancel={onClose}
      testId="env-cleanup-dialog"
    >
      <div className="repair-dialog" data-state={state.kind}>
        {plan === null ? (
          <p className="repair-dialog__muted">{t("remediate.env.planning")}</p>
        ) : (
          <>
            {plan.requiresAdmin && (
              <Callout variant="warning" data-testid="env-cleanup-admin-warning">
                {t("remediate.env.adminWarning")}
              </Callout>
            )}
            {plan.items.length === 0 ? (
              <p className="repair-dialog__muted">{t("remediate.env.empty")}</p>
            ) : (
              <>
                <div className="cleanup-toolbar">
                  <span className="repair-dialog__note">{t("remediate.env.valuesShownNote")}</span>
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-pressed={showValues}
                    leftIcon={
                      <Icon of={showValues ? EyeOff : Eye} />
                    }
                    onClick={() => setShowValues((shown) => !shown)}
                    data-testid="env-cleanup-show-values"
                  >
                    {showValues ? t("remediate.env.hideValues") : t("remediate.env.showValues")}
                  </Button>
                </div>
                <ul className="cleanup-items">
                  {plan.items.map((item, index) => (
                    <CleanupItem key={index} item={item} showValues={showValues} />
                  ))}
                </ul>
              </>
            )}
            {allInert && <Callout variant="info">{t("remediate.env.action.none")}</Callout>}
          </>
        )}
        <HelpLink sectionId="one-click" label={t("remediate.helpLink")} />
      </div>
    </ConfirmDialog>
  );
}
