import { useTranslation } from "react-i18next";
import type { InstallPlan, Platform } from "../../bridge/types";
import { Callout } from "../../components/Callout";
import { ExternalLink } from "../../components/ExternalLink";
import { maskUrlPasswords } from "../../components/urlPassword";
import { ValueField } from "../../components/ValueField";
import { lookup, lookupOr } from "../../i18n";
import { keyFor } from "../../i18n/keys";

/** npm's own page on permission errors of global installs. */
export const NPM_PERMISSION_DOCS = "https://docs.npmjs.com/resolving-eacces-permissions-errors-when-installing-packages-globally";

export interface InstallPlanViewProps {
  plan: InstallPlan;
  toolName: string;
  platform: Platform | null;
}

/** One install plan, whole: what it does, the exact command, where from, and what rights it needs. */
export function InstallPlanView({ plan, toolName, platform }: InstallPlanViewProps) {
  const { t } = useTranslation("install");
  const generic = lookup(t, "plan.generic", { tool: toolName });
  const explanation = lookupOr(t, keyFor.planExplanation(plan.explanationCode), { tool: toolName }, generic);
  const registry = plan.registry;
  return (
    <div className="install-plan" data-testid="install-plan" data-explanation={plan.explanationCode}>
      <p data-state-message="">{explanation}</p>
      {plan.displayCommand.trim() !== "" && (
        <ValueField
          label={t("common.command")}
          value={plan.displayCommand}
          hint={t(plan.installerPath !== null ? "common.commandHintInstaller" : "common.commandHint")}
        />
      )}
      {registry && (
        <p className="install-plan__mirror" data-testid="install-plan-mirror">
          {t("common.mirror")}: {lookupOr(t, `install:mirror.${registry.id}`, {}, registry.id)}{" "}
          (<code data-selectable="">{maskUrlPasswords(registry.url, "value")}</code>) · {t("common.mirrorHint")}
        </p>
      )}
      {plan.requiresAdmin && plan.installerPath !== null && <Callout variant="info">{t("adminNote")}</Callout>}
      {plan.requiresAdmin && plan.installerPath === null && (
        <Callout variant="warning" title={t("common.requiresAdmin.title")} data-testid="install-plan-admin">
          <p>{t("common.requiresAdmin.body")}</p>
          <ol>
            <li>{t("common.requiresAdmin.optionElevated")}</li>
            <li>
              {t("common.requiresAdmin.optionPrefix")}
              <ValueField
                className="install-plan__admin-command"
                value={t(
                  platform === "windows"
                    ? "common.requiresAdmin.prefixCommandWindows"
                    : "common.requiresAdmin.prefixCommandUnix",
                )}
              />
              {t("common.requiresAdmin.prefixHint")}{" "}
              <ExternalLink href={NPM_PERMISSION_DOCS}>{t("common.requiresAdmin.docsLabel")}</ExternalLink>
            </li>
          </ol>
        </Callout>
      )}
    </div>
  );
}
