import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { EnvCleanupResult, PathRepairResult } from "../../bridge/types";
import { Button } from "../Button";
import { Callout } from "../Callout";
import { Icon } from "../Icon";

export type RemediationOutcomeRecord =
  | { kind: "repair_path"; dir: string; result: PathRepairResult }
  | { kind: "clean_env_vars"; result: EnvCleanupResult };

/**
 * What the last repair did, ending with the reminder to reopen terminals; with
 * `onDismiss`, a button that puts it away.
 */
export function RemediationOutcome({ outcome, onDismiss }: { outcome: RemediationOutcomeRecord; onDismiss?: () => void }) {
  const { t } = useTranslation();
  const restart = <p className="outcome__restart">{t("remediate.restartTerminals")}</p>;
  const actions = onDismiss && (
    <Button
      variant="ghost"
      size="sm"
      leftIcon={<Icon of={X} />}
      onClick={onDismiss}
      data-testid="remediation-outcome-dismiss"
    >
      {t("actions.close")}
    </Button>
  );

  if (outcome.kind === "repair_path") {
    const { dir, result } = outcome;
    return (
      <Callout
        variant="success"
        title={t("remediate.path.result.title")}
        actions={actions}
        data-testid="remediation-outcome"
        data-outcome-kind={outcome.kind}
      >
        <p>
          {result.changed
            ? t("remediate.path.result.changed", { replace: { dir, location: result.location } })
            : t("remediate.path.result.unchanged", { replace: { dir } })}
        </p>
        {result.backupPath !== null && result.backupPath !== "" && (
          <p className="outcome__mono" data-selectable="">
            {t("remediate.path.result.backup", { replace: { path: result.backupPath } })}
          </p>
        )}
        {restart}
      </Callout>
    );
  }

  const { removed, failed, backups } = outcome.result;
  return (
    <Callout
      variant={failed.length > 0 ? "warning" : "success"}
      title={t("remediate.env.result.title")}
      actions={actions}
      data-testid="remediation-outcome"
      data-outcome-kind={outcome.kind}
    >
      <p>
        {removed.length > 0
          ? t("remediate.env.result.removed", { replace: { names: removed.join(", ") } })
          : t("remediate.env.result.none")}
      </p>
      {failed.length > 0 && <p>{t("remediate.env.result.failed", { replace: { names: failed.join(", ") } })}</p>}
      {backups.length > 0 && (
        <p className="outcome__mono" data-selectable="">
          {t("remediate.env.result.backups", { replace: { paths: backups.join(", ") } })}
        </p>
      )}
      {restart}
    </Callout>
  );
}
